#pragma once

#include "FakeLlamaCli.h"
#include "QStringPrinting.h"
#include "QtTestApplication.h"
#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "testing/TemporaryDirectory.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace quillon::tests {

/// A local model service in a fresh data folder with fresh settings, and the ways to put a
/// runtime and models in place the way a download would.
class LocalLanguageModelTest : public ::testing::Test {
  protected:
    LocalLanguageModelTest() {
        testApplication();
        QSettings().clear();
    }

    LocalLanguageModelService::Configuration
    configuration(const QString &releaseApiBase = QStringLiteral("http://127.0.0.1:9")) const {
        return {data.path(), releaseApiBase, QStringLiteral("ubuntu-x64")};
    }

    LocalLanguageModelService &service() {
        if (!service_) service_ = std::make_unique<LocalLanguageModelService>(configuration());
        return *service_;
    }

    /// The fake llama-cli in the service's runtime folder.
    FakeLlamaCli &installRuntime() {
        if (!cli_) cli_ = std::make_unique<FakeLlamaCli>(service().runtimeDirectory());
        return *cli_;
    }

    /// A model file of `bytes` bytes at `relative` below the model's folder.
    std::filesystem::path placeModelFile(const LocalLanguageModelDescriptor &model, const std::string &relative,
                                         std::size_t bytes = 16) {
        const auto path = service().modelDirectory(model) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'g');
        return path;
    }

    /// The selected model, downloaded and ready, with the runtime in place.
    LocalLanguageModelDescriptor installSelectedModel() {
        installRuntime();
        const auto model = service().selectedModel();
        placeModelFile(model, model.filename.toStdString());
        return model;
    }

    testsupport::TemporaryDirectory data{"quillon-local-models"};

  private:
    std::unique_ptr<LocalLanguageModelService> service_;
    std::unique_ptr<FakeLlamaCli> cli_;
};

} // namespace quillon::tests
