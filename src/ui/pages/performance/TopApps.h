#pragma once

#include "core/GroupFigure.h"
#include "core/ProcessGroup.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace corvint {

class AppModel;
class FitLabel;
class TopAppRow;

// The apps using the most of one resource, with a meter of each one's share of `scale`; "Nothing right now." when
// none uses any. Rows are kept by group id across refreshes, so a row that moves keeps its hover.
class TopApps : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ title)

public:
    using Formatter = std::function<QString(double)>;

    TopApps(AppModel &model, const QString &title, GroupFigure metric, Formatter format, double scale, int count = 5,
            QWidget *parent = nullptr);

    void setScale(double scale) { m_scale = scale; }
    // Ranks the model's groups again and updates the rows in place.
    void refresh();

    std::vector<TopAppRow *> rows() const;
    bool showsNothing() const;
    QString title() const;

private:
    AppModel &m_model;
    GroupFigure m_metric;
    Formatter m_format;
    double m_scale;
    int m_count;
    FitLabel *m_title;
    QWidget *m_nothing;
    QVBoxLayout *m_rowsLayout;
    std::vector<TopAppRow *> m_rows;
    std::vector<TopAppRow *> m_spare;
};

} // namespace corvint
