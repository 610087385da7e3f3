/*
 * Checks the plain values and helpers beneath the outline table: the order of sort keys and texts,
 * equality of cells, colours resolved against a palette, what nodes and summaries hold, and fonts
 * with digits of one width. The order is tested first on chosen pairs and then as a rule over
 * mixed keys, since sorting needs the rule and not just the pairs. Each test builds its own
 * values, so they can run in any order. Pixmaps and font lookups need a QGuiApplication to exist
 * before the tests start.
 */
#include "ui/kit/Appearance.h"
#include "ui/kit/DS.h"
#include "ui/kit/Icons.h"
#include "ui/kit/TextOrder.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiFont.h"
#include "ui/table/CellColor.h"
#include "ui/table/GridCell.h"
#include "ui/table/GridColumn.h"
#include "ui/table/GridNode.h"
#include "ui/table/GridSummary.h"
#include "ui/table/SortKey.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

using namespace corvint;

namespace {

// NaN compares false with everything, itself included, so a plain < on doubles can't place it. The
// cases below fix where it goes.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Quotes mark a text in failure messages, so the number 5 and the text "5" can be told apart.
QString describe(const SortKey &key)
{
    return key.isNumber() ? QString::number(key.asNumber()) : QLatin1Char('"') + key.asText() + QLatin1Char('"');
}

} // namespace

TEST(SortKey, orderAndEquality)
{
    using K = SortKey;
    // The three flags are given separately because they don't follow from each other: a pair may
    // be neither less, nor greater, nor equal.
    struct Case {
        SortKey a, b;
        bool less, greater, equal;
    };
    const Case cases[] = {
        {K::number(5), K::text("a"), true, false, false}, // numbers before texts
        {K::text("a"), K::number(5), false, true, false},
        {K::number(2), K::number(10), true, false, false},
        {K::number(3), K::number(3), false, false, true},
        {K::number(-0.0), K::number(0), false, false, true},
        {K::text("file2"), K::text("file10"), true, false, false}, // digits by value
        {K::text("Zebra"), K::text("apple"), false, true, false},  // case ignored
        {K::text("same"), K::text("same"), false, false, true},
        // The collator holds them the same, yet they are different strings: neither ordered nor equal.
        {K::text("a"), K::text("A"), false, false, false},
        // NaN goes after every other number and before every text; two NaNs are not ordered, and not equal.
        {K::number(kNaN), K::number(1), false, true, false},
        {K::number(kInf), K::number(kNaN), true, false, false},
        {K::number(kNaN), K::text(""), true, false, false},
        {K::number(kNaN), K::number(kNaN), false, false, false},
        {K::number(-kInf), K::number(-1e308), true, false, false},
    };
    for (const auto &c : cases) {
        const std::string what = (describe(c.a) + " vs " + describe(c.b)).toStdString();
        EXPECT_EQ(c.a < c.b, c.less) << what;
        EXPECT_EQ(c.a > c.b, c.greater) << what;
        EXPECT_EQ(c.a == c.b, c.equal) << what;
        // For "a" and "A" neither side is greater or less, so <= and >= both hold although ==
        // doesn't. Two NaN keys behave the same way, unlike two plain doubles.
        EXPECT_EQ(c.a <= c.b, !c.greater) << what;
        EXPECT_EQ(c.a >= c.b, !c.less) << what;
    }
}

// std::sort and its relatives have undefined behaviour when the comparison breaks these rules, so
// they are tried on each combination of the keys: 15 keys make 3375 triples.
TEST(SortKey, lessIsAStrictWeakOrderOverMixedKeys)
{
    using K = SortKey;
    // Holds several keys that should tie or nearly tie: two NaNs, 0 and -0.0, "b" and "B", and a
    // word with and without accents. Ties are where such an order breaks most easily.
    const std::vector<SortKey> keys = {
        K::number(kNaN), K::number(1),      K::text("b"),     K::number(-kInf), K::text("B"), K::number(kNaN),
        K::number(kInf), K::text("file10"), K::text("file2"), K::number(0),     K::text(""),  K::text("\u00e9t\u00e9"),
        K::text("ete"),  K::number(-0.0),   K::text("a"),
    };
    // Neither comes before the other. This is the sense of "same" that sorting uses, and it is
    // wider than ==.
    const auto equivalent = [](const SortKey &x, const SortKey &y) { return !(x < y) && !(y < x); };
    for (const auto &x : keys) {
        EXPECT_FALSE(x < x) << describe(x).toStdString();
        for (const auto &y : keys) {
            if (x < y) {
                EXPECT_FALSE(y < x) << describe(x).toStdString() << " " << describe(y).toStdString();
            }
            for (const auto &z : keys) {
                const std::string what = (describe(x) + " " + describe(y) + " " + describe(z)).toStdString();
                if (x < y && y < z) {
                    EXPECT_TRUE(x < z) << what;
                }
                // Ties must carry over. If NaN tied with each number, 0 and 1 would both tie with
                // it while 0 < 1, and this check would fail.
                if (equivalent(x, y) && equivalent(y, z)) {
                    EXPECT_TRUE(equivalent(x, z)) << what;
                }
            }
        }
    }
}

TEST(TextOrder, numericAndCaseInsensitiveAlsoUnderTheCLocale)
{
    // By character code "Banana" comes before "apple" (66 against 97) and "file10" before "file2".
    // The expectations below therefore need more than a plain code comparison, in the C locale as
    // well.
    for (const QLocale &locale :
         {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        const QCollator collator = TextOrder::collatorFor(locale);
        const std::string what = locale.name().toStdString();
        EXPECT_LT(collator.compare("file2", "file10"), 0) << what;
        EXPECT_LT(collator.compare("File9", "file10"), 0) << what;
        EXPECT_EQ(collator.compare("Safari", "safari"), 0) << what;
        EXPECT_LT(collator.compare("apple", "Banana"), 0) << what;
    }
}

TEST(TextOrder, sortKeysAgreeWithCompare)
{
    const QStringList texts = {"file10", "file2", "File1", "beta", "Alpha", "alpha", "", "10", "9"};
    for (const auto &a : texts) {
        for (const auto &b : texts) {
            const int direct = TextOrder::compare(a, b);
            // Only the signs of the two results are compared, as their sizes mean nothing. When
            // both checks agree on false, the texts tie both ways, as "Alpha" and "alpha" should.
            const int keyed = TextOrder::sortKey(a).compare(TextOrder::sortKey(b));
            EXPECT_EQ(direct < 0, keyed < 0) << a.toStdString() << " " << b.toStdString();
            EXPECT_EQ(direct > 0, keyed > 0) << a.toStdString() << " " << b.toStdString();
        }
    }
}

TEST(GridCell, equalOnlyWhenEveryFieldIs)
{
    QPixmap icon(18, 18);
    icon.fill(Qt::blue);
    // A second pixmap with the same pixels but its own identity. It must make a cell unequal, so
    // equality goes by the image and not by comparing pixels.
    QPixmap sameContentOtherImage(18, 18);
    sameContentOtherImage.fill(Qt::blue);

    GridCell base;
    base.text = "Mail";
    base.icon = icon;
    base.textColor = CellColor::label();
    EXPECT_EQ(base, base);

    // Each entry changes one thing and names it for the failure message. Some set an empty text or
    // a zero, such as suffix "" or heat 0: a value that is present differs from one that is
    // absent.
    const std::vector<std::pair<const char *, std::function<void(GridCell &)>>> changes = {
        {"text", [](GridCell &c) { c.text = "Mail "; }},
        {"suffix", [](GridCell &c) { c.suffix = ""; }},
        {"secondary", [](GridCell &c) { c.secondary = "Suspended"; }},
        {"secondaryColor", [](GridCell &c) { c.secondaryColor = CellColor::critical(); }},
        {"icon absent", [](GridCell &c) { c.icon.reset(); }},
        {"icon other image, same pixels", [&](GridCell &c) { c.icon = sameContentOtherImage; }},
        {"iconSymbol", [](GridCell &c) { c.iconSymbol = "gearshape"; }},
        {"trailingSymbol", [&](GridCell &c) { c.trailingSymbol = icon; }},
        {"trailingTint", [](GridCell &c) { c.trailingTint = CellColor::good(); }},
        {"textColor role", [](GridCell &c) { c.textColor = CellColor::secondaryLabel(); }},
        // The role that resolves to black is still not the fixed colour black.
        {"textColor fixed", [](GridCell &c) { c.textColor = QColor(Qt::black); }},
        {"textColor absent", [](GridCell &c) { c.textColor.reset(); }},
        {"heat", [](GridCell &c) { c.heat = 0; }},
        {"meter", [](GridCell &c) { c.meter = 0.5; }},
        {"bold", [](GridCell &c) { c.bold = true; }},
        {"tooltip", [](GridCell &c) { c.tooltip = "Mail"; }},
    };
    for (const auto &[field, change] : changes) {
        // Starts from a fresh copy each time, so that changes don't add up and hide a field the
        // comparison misses.
        GridCell other = base;
        change(other);
        EXPECT_FALSE(other == base) << field;
        EXPECT_FALSE(base == other) << field;
    }
}

TEST(GridCell, emptyCellAndSharedImagesCompareEqual)
{
    const GridCell empty;
    EXPECT_TRUE(empty.text.isEmpty());
    EXPECT_FALSE(empty.bold);
    // These are optionals, so the test is whether a value is present. A heat of 0 would count as
    // present here.
    EXPECT_FALSE(empty.suffix || empty.secondary || empty.secondaryColor || empty.icon || empty.iconSymbol ||
                 empty.trailingSymbol || empty.trailingTint || empty.textColor || empty.heat || empty.meter ||
                 empty.tooltip);

    GridCell a;
    a.text = "Efficiency Mode";
    a.trailingSymbol = Icons::symbol("leaf.fill", 11);
    a.trailingTint = CellColor::good();
    a.textColor = QColor(10, 20, 30);
    GridCell b = a;
    // Asked for a second time instead of keeping the copied pixmap, so the equality below depends
    // on the cache and not on the copy.
    b.trailingSymbol = Icons::symbol("leaf.fill", 11);
    b.textColor = QColor(10, 20, 30);
    // Without this, two failed lookups could compare equal and the test would pass with no image
    // at all.
    ASSERT_FALSE(a.trailingSymbol->isNull());
    EXPECT_EQ(a, b) << "the icon cache hands out one pixmap for one symbol";
}

TEST(CellColor, rolesResolveForTheAppearanceAtPaintTime)
{
    const QPalette light = Appearance::standardPalette(false);
    const QPalette dark = Appearance::standardPalette(true);
    const CellColor label = CellColor::label();
    EXPECT_EQ(label.resolve(false, light), light.color(QPalette::Text));
    EXPECT_EQ(label.resolve(true, dark), dark.color(QPalette::Text));
    // Shows that the role really follows its arguments. A colour fixed when the role was made
    // would give the same answer twice.
    EXPECT_NE(label.resolve(false, light), label.resolve(true, dark));

    for (const auto &[palette, isDark] : {std::pair{light, false}, std::pair{dark, true}}) {
        const QColor secondary = CellColor::secondaryLabel().resolve(isDark, palette);
        const QColor tertiary = CellColor::tertiaryLabel().resolve(isDark, palette);
        // rgb() leaves the alpha out, so this compares the base colour alone. The next line then
        // checks that the tertiary one is fainter.
        EXPECT_EQ(secondary.rgb(), tertiary.rgb()) << "both are the text colour, dimmed";
        EXPECT_LT(tertiary.alphaF(), secondary.alphaF());
        EXPECT_EQ(DynamicColor::tertiaryLabel().resolve(isDark, palette), tertiary);
    }
    EXPECT_EQ(CellColor::critical().resolve(false, light), Theme::critical());
    EXPECT_EQ(CellColor::good().resolve(true, dark), Theme::good());
    // A fixed colour ignores both the palette and the appearance.
    EXPECT_EQ(CellColor(QColor(1, 2, 3)).resolve(true, dark), QColor(1, 2, 3));
}

TEST(GridModel, nodesColumnsAndSummariesKeepWhatTheyAreGiven)
{
    const auto child = GridNode::make("/42", GridNode::Kind::row, 42);
    // The empty braces are the payload: a section made this way carries none, which has_value()
    // below confirms.
    const auto section = GridNode::make("apps", GridNode::Kind::section, {}, {child});
    EXPECT_EQ(section->id, "apps");
    EXPECT_EQ(section->kind, GridNode::Kind::section);
    EXPECT_FALSE(section->payload.has_value());
    ASSERT_EQ(section->children.size(), 1u);
    // Compares pointers, so the section must hold the very node it was given and not an equal one.
    EXPECT_EQ(section->children[0], child);
    // any_cast needs the exact stored type, and throws if the payload was kept as anything but an
    // int.
    EXPECT_EQ(std::any_cast<int>(child->payload), 42);
    // Pins the numeric values, so reordering the enumerators fails here.
    EXPECT_EQ(static_cast<int>(GridNode::Kind::section), 0);
    EXPECT_EQ(static_cast<int>(GridNode::Kind::row), 1);

    const GridColumn name{"name", "Name", 300, 160, Qt::AlignLeft, false, false, false, false};
    GridColumn cpu{"cpu", "CPU", 74, 44, Qt::AlignRight, true, true, false, true};
    EXPECT_FALSE(name == cpu);
    EXPECT_EQ(cpu, cpu);

    EXPECT_EQ((GridSummary{"12%", 0.12}), (GridSummary{"12%", 0.12}));
    // The same text with and without a fraction makes two different summaries.
    EXPECT_FALSE((GridSummary{"12%", 0.12}) == (GridSummary{"12%", std::nullopt}));
}

TEST(Fonts, figuresUseDigitsOfOneWidth)
{
    for (const QFont &font :
         {DS::figure(), withMonospacedDigits(uiFont(12.5)), withMonospacedDigits(uiFont(12.5, QFont::DemiBold)),
          withMonospacedDigits(uiFont(16, QFont::DemiBold))})
        EXPECT_TRUE(digitsShareOneAdvance(font)) << font.toString().toStdString();
}

TEST(Fonts, aFontWithUnevenDigitsFallsBackToDejaVuSansAtTheSameSize)
{
    QFont uneven = uiFont(12.5, QFont::DemiBold);
    // Replaces the real measurement of digits, so the fallback can be tested whatever fonts the
    // machine has: anything but DejaVu Sans is treated as uneven.
    const auto onlyDejaVu = [](const QFont &font) { return QFontInfo(font).family() == "DejaVu Sans"; };
    // If the interface font already resolves to DejaVu Sans, the check would accept it and no
    // fallback would happen, so another family is asked for.
    if (QFontInfo(uneven).family() == "DejaVu Sans")
        uneven.setFamily("Nimbus Sans");
    const QFont chosen = withMonospacedDigits(uneven, onlyDejaVu);
    // QFontInfo tells which font was really found, while QFont::family() would just repeat what
    // was asked for.
    EXPECT_EQ(QFontInfo(chosen).family(), "DejaVu Sans");
    EXPECT_EQ(QFontInfo(chosen).pixelSize(), QFontInfo(uneven).pixelSize());
    EXPECT_EQ(chosen.weight(), QFont::DemiBold);

    const QFont kept = withMonospacedDigits(uneven, [](const QFont &) { return true; });
    EXPECT_EQ(kept, uneven) << "a font whose digits are even is kept";

    // An installed family whose digits really differ, where the machine has one.
    for (const QString &family : QFontDatabase::families()) {
        QFont font(family);
        font.setPointSizeF(10);
        // Fixed-pitch families can't show the difference, and bitmap fonts may not come in the
        // size asked for, which would upset the size comparison below.
        if (QFontDatabase::isSmoothlyScalable(family) && !QFontDatabase::isFixedPitch(family) &&
            !digitsShareOneAdvance(font)) {
            // No check is passed this time, so the real measurement decides.
            const QFont fixed = withMonospacedDigits(font);
            EXPECT_TRUE(digitsShareOneAdvance(fixed)) << family.toStdString();
            EXPECT_EQ(QFontInfo(fixed).pixelSize(), QFontInfo(font).pixelSize()) << family.toStdString();
            // One such family is enough. On a machine that has none, the loop ends without
            // checking anything.
            break;
        }
    }
}
