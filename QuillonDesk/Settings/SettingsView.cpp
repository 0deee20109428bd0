/*
 * Assembles the settings window's two tabs and translates between the tab widget's index and
 * SettingsTab, with General at index 0 and Models at index 1.
 */
#include "QuillonDesk/Settings/SettingsView.h"

#include "QuillonDesk/Settings/GeneralSettingsView.h"
#include "QuillonDesk/Settings/ModelLibraryView.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace quillon {

SettingsView::SettingsView(AppModel &model, LocalAIAvailabilityReader availability, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("settingsTabs"));
    // The availability reader is moved into the General tab, its only user here.
    general_ = new GeneralSettingsView(model, std::move(availability));
    models_ = new ModelLibraryView(model);
    tabs_->addTab(general_, SymbolIcon::icon(QStringLiteral("gearshape")), QStringLiteral("General"));
    tabs_->addTab(models_, SymbolIcon::icon(QStringLiteral("square.stack.3d.up")), QStringLiteral("Models"));
    tabs_->setCurrentIndex(0);
    layout->addWidget(tabs_);
}

SettingsTab SettingsView::selectedTab() const {
    // Any index other than 1, including -1 when no tab is current, reads as General.
    return tabs_->currentIndex() == 1 ? SettingsTab::models : SettingsTab::general;
}

// Models maps to index 1 and every other tab to 0, matching the order the tabs were added in.
void SettingsView::setSelectedTab(SettingsTab tab) { tabs_->setCurrentIndex(tab == SettingsTab::models ? 1 : 0); }

} // namespace quillon
