// The dashboard window's tool bar and its field list.
//
// The bar holds Pause (Space), the row tools (Overlay, Separate) and the
// view's and the history's lengths; the other parts of the window put
// their actions on it too (the markers' before MarkerPlace(), the record
// and export actions after the last separator). The Fields dock lists
// every numbered field in key order, filtered by key or caption, each
// checkable: checked is plotted.
//
// The tools only tell what the operator did (the on* calls); the window
// decides, and shows the outcome back through ShowPaused and ShowPlotted,
// which tell nothing.
#pragma once

#include "dashboard/field_label.h"
#include "dashboard/plot_layout.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QSpinBox;
class QToolBar;

namespace station::dashboard {

class DashboardTools {
    Q_DECLARE_TR_FUNCTIONS(DashboardWindow)

public:
    static constexpr int kDefaultViewSeconds = 30;
    static constexpr int kDefaultHistoryMinutes = 10;

    // Adds the bar and the Fields dock to `window`.
    explicit DashboardTools(QMainWindow& window);

    QToolBar* Bar() const { return bar_; }
    // The marker actions go before this one, right after Pause.
    QAction* MarkerPlace() const { return markerPlace_; }

    // What the operator did. onPause: Pause toggled; onOverlay and
    // onSeparate: the selected fields' keys; onChecked: a field's check
    // mark; onViewSeconds, onHistoryMinutes: a spin box changed (also by
    // SetViewSeconds and SetHistoryMinutes).
    std::function<void(bool)> onPause;
    std::function<void(const QStringList&)> onOverlay;
    std::function<void(const QStringList&)> onSeparate;
    std::function<void(const QString& key, bool checked)> onChecked;
    std::function<void(int)> onViewSeconds;
    std::function<void(int)> onHistoryMinutes;

    // Pause's check mark and caption.
    void ShowPaused(bool paused);
    // Checks exactly the fields of `layout`.
    void ShowPlotted(const PlotLayout& layout);

    int ViewSeconds() const;
    void SetViewSeconds(int seconds);
    int HistoryMinutes() const;
    void SetHistoryMinutes(int minutes);
    // Both lengths as the settings hold them, without telling.
    void Restore(int viewSeconds, int historyMinutes);
    // Names the fields of the list with these captions.
    void SetCaptions(Captions captions);

private:
    void CreateBar(QMainWindow& window);
    // Hides the fields whose label does not hold the filter's text.
    void Filter();
    void CreateFieldList(QMainWindow& window);
    QStringList SelectedKeys() const;

    QToolBar* bar_ = nullptr;
    QAction* pause_ = nullptr;
    QAction* markerPlace_ = nullptr;
    QSpinBox* viewSpin_ = nullptr;
    QSpinBox* historySpin_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QListWidget* fieldList_ = nullptr;
    bool syncingList_ = false;
};

} // namespace station::dashboard
