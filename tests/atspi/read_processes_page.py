"""Reads Corvint's Processes page over AT-SPI as a screen reader does and checks what a reader hears: the window,
the table named by its page with its column titles, a row's every shown cell (the app's own row), and the toolbar's
buttons and search field named with their roles. Writes the reading to the file given; exits 1 naming what fails."""

import re
import sys
import time

import pyatspi
from gi.repository import GLib

TABLE_ROLES = ('table', 'tree table', 'tree')
# The app's own row: "Corvint", with a count when more than one of its processes runs.
OWN_ROW = re.compile(r'Corvint( \(\d+\))?')
NAMED_IN_TOOLBAR = ('push button', 'toggle button', 'check box', 'radio button', 'text')


def app_named(name, seconds):
    end = time.time() + seconds
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        time.sleep(0.1)
    return None


def children(acc):
    return [c for c in (acc.getChildAtIndex(i) for i in range(acc.childCount)) if c is not None]


def find(acc, roles, depth=0):
    """The first object with one of the roles, depth first; a table's cells are not searched."""
    role = acc.getRoleName()
    if role in roles:
        return acc
    if depth > 12 or role in TABLE_ROLES:
        return None
    for child in children(acc):
        found = find(child, roles, depth + 1)
        if found is not None:
            return found
    return None


def has(acc, state):
    return acc.getState().contains(state)


def describe(acc, depth, out, table_rows):
    role = acc.getRoleName()
    line = '%s[%s] "%s"' % ('  ' * depth, role, acc.name)
    if acc.description:
        line += ' description="%s"' % acc.description
    flags = [label for label, state in (('focusable', pyatspi.STATE_FOCUSABLE), ('checked', pyatspi.STATE_CHECKED),
                                        ('selected', pyatspi.STATE_SELECTED)) if has(acc, state)]
    if flags:
        line += ' {%s}' % ','.join(flags)
    if role in TABLE_ROLES:
        table = acc.queryTable()
        out.append(line + ' rows=%d columns=%d' % (table.nRows, table.nColumns))
        shown = shown_columns(table)
        out.append('%scolumns shown: %s' % ('  ' * (depth + 1), ' | '.join(header_name(table, c) for c in shown)))
        for row in range(min(table.nRows, table_rows)):
            cells = ['[%s] "%s"' % (cell.getRoleName(), cell.name) for cell in
                     (table.getAccessibleAt(row, c) for c in shown)]
            out.append('%srow %d: %s' % ('  ' * (depth + 1), row, ' | '.join(cells)))
        return
    out.append(line)
    for child in children(acc):
        if has(child, pyatspi.STATE_SHOWING):
            describe(child, depth + 1, out, table_rows)


def header_name(table, column):
    header = table.getColumnHeader(column)
    return header.name if header is not None else None


def shown_columns(table):
    return [c for c in range(table.nColumns)
            if table.getColumnHeader(c) is not None and has(table.getColumnHeader(c), pyatspi.STATE_SHOWING)]


def own_row_failures(t):
    """What the column titles and the app's own row, read at once, fail to say."""
    failures = []
    shown = shown_columns(t)
    titles = [header_name(t, c) for c in shown]
    if len(shown) < 2 or titles[0] != 'Name' or not all(titles):
        failures.append('column titles read as %s' % titles)
    row = next((r for r in range(t.nRows) if OWN_ROW.fullmatch(t.getAccessibleAt(r, 0).name)), None)
    if row is None:
        return failures + ['the "Corvint" row went']
    for c in shown:
        cell = t.getAccessibleAt(row, c)
        if cell is None or not cell.name:
            failures.append('the "Corvint" row\'s %s cell reads as nothing' % header_name(t, c))
    return failures


def main(out_path):
    failures = []
    app = app_named('Corvint', 20)
    if app is None:
        print('Corvint never came on the accessibility bus', file=sys.stderr)
        return 1
    frame = None
    end = time.time() + 20
    while frame is None and time.time() < end:
        frame = next((c for c in children(app) if c.getRoleName() == 'frame'), None)
        time.sleep(0.1)
    if frame is None:
        print('Corvint has no window on the accessibility bus', file=sys.stderr)
        return 1

    # The first sample fills the table: wait for the app's own row.
    table = own_row = None
    end = time.time() + 30
    while own_row is None and time.time() < end:
        found = find(frame, TABLE_ROLES)
        if found is not None:
            table = found
            t = table.queryTable()
            for row in range(t.nRows):
                cell = t.getAccessibleAt(row, 0)
                if cell is not None and OWN_ROW.fullmatch(cell.name):
                    own_row = row
                    break
        if own_row is None:
            time.sleep(0.2)

    # Rows come and go with each sample: an object that went while it was read is read again.
    for attempt in range(5):
        try:
            reading = []
            describe(frame, 0, reading, 12)
            break
        except GLib.GError:
            if attempt == 4:
                raise
            time.sleep(0.2)
    with open(out_path, 'w') as out:
        out.write('\n'.join(reading) + '\n')

    if frame.name != 'Processes':
        failures.append('the window is named "%s", not "Processes"' % frame.name)
    if table is None or own_row is None:
        failures.append('no table row named "Corvint" on the Processes page')
    else:
        if table.name != 'Processes':
            failures.append('the table is named "%s", not by its page' % table.name)
        for attempt in range(5):
            try:
                failures.extend(own_row_failures(table.queryTable()))
                break
            except GLib.GError:
                if attempt == 4:
                    raise
                time.sleep(0.2)

    toolbar = next((c for c in children(frame) if c.getRoleName() == 'tool bar'), None)
    if toolbar is None:
        failures.append('no toolbar')
    else:
        if toolbar.name != 'Toolbar':
            failures.append('the toolbar is named "%s"' % toolbar.name)
        controls = []
        stack = children(toolbar)
        while stack:
            acc = stack.pop(0)
            if not has(acc, pyatspi.STATE_SHOWING):
                continue
            if acc.getRoleName() in NAMED_IN_TOOLBAR:
                controls.append(acc)
            stack.extend(children(acc))
        names = {acc.name: acc.getRoleName() for acc in controls}
        for acc in controls:
            if not acc.name:
                failures.append('a nameless %s in the toolbar' % acc.getRoleName())
        for name, role in (('Sidebar', 'push button'), ('End Task', 'push button'),
                           ('Efficiency Mode', 'push button'), ('Search by name or PID', 'text')):
            if names.get(name) != role:
                failures.append('the toolbar\'s "%s" reads as %s, not a %s' % (name, names.get(name), role))

    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        print('what was read is in %s' % out_path, file=sys.stderr)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
