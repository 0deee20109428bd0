#pragma once

#include "QuillonDesk/Sheets/AIEngineStatus.h"

#include <QWidget>

class QTabWidget;

namespace quillon {

class AppModel;
class GeneralSettingsView;
class ModelLibraryView;

/// The tabs of the settings window.
enum class SettingsTab { general, models };

/// The settings window's content: the "General" and "Models" tabs, inset 14, opening on General.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(AppModel &model, LocalAIAvailabilityReader availability = {}, QWidget *parent = nullptr);

    SettingsTab selectedTab() const;
    void setSelectedTab(SettingsTab tab);
    QTabWidget *tabs() const { return tabs_; }
    GeneralSettingsView *general() const { return general_; }
    ModelLibraryView *models() const { return models_; }

private:
    QTabWidget *tabs_;
    GeneralSettingsView *general_;
    ModelLibraryView *models_;
};

} // namespace quillon
