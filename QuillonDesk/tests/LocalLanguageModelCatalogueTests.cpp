#include "LocalLanguageModelTesting.h"
#include "platform/archive/StagedInstallation.h"

#include <QSignalSpy>

namespace {

using quillon::LocalLanguageModelDescriptor;
using quillon::LocalLanguageModelService;
using quillon::tests::LocalLanguageModelTest;
namespace fs = std::filesystem;

const LocalLanguageModelDescriptor &entry(int index) {
    return LocalLanguageModelDescriptor::catalog().at(index);
}

using LocalLanguageModelCatalogue = LocalLanguageModelTest;

TEST_F(LocalLanguageModelCatalogue, ListsTheTwoModelsWithTheFirstRecommended) {
    const auto &catalog = LocalLanguageModelDescriptor::catalog();
    ASSERT_EQ(catalog.size(), 2u);
    EXPECT_EQ(catalog[0].id, "gemma-3-1b-it-q4");
    EXPECT_EQ(catalog[0].repository, "ggml-org/gemma-3-1b-it-GGUF");
    EXPECT_EQ(catalog[0].filename, "gemma-3-1b-it-Q4_K_M.gguf");
    EXPECT_EQ(catalog[0].downloadSizeBytes, 806058240);
    EXPECT_TRUE(catalog[0].isRecommended);
    EXPECT_EQ(catalog[1].id, "gemma-4-e2b-it-q4");
    EXPECT_EQ(catalog[1].title, "Gemma 4 · E2B");
    EXPECT_EQ(catalog[1].filename, "gemma-4-E2B-it-Q4_0.gguf");
    EXPECT_EQ(catalog[1].downloadSizeBytes, 2841481184);
    EXPECT_FALSE(catalog[1].isRecommended);
}

TEST_F(LocalLanguageModelCatalogue, ReadsTheStoredSelectionAndRepairsAnUnknownOne) {
    struct Case {
        std::optional<QString> stored;
        QString selected;
        std::optional<QString> storedAfterwards;
    };
    const std::vector<Case> cases{
        {std::nullopt, "gemma-3-1b-it-q4", std::nullopt},
        {"gemma-4-e2b-it-q4", "gemma-4-e2b-it-q4", "gemma-4-e2b-it-q4"},
        {"gemma-2-removed", "gemma-3-1b-it-q4", "gemma-3-1b-it-q4"},
    };
    for (const auto &item : cases) {
        QSettings().clear();
        if (item.stored) QSettings().setValue("localAI.selectedModel", *item.stored);
        const LocalLanguageModelService made(configuration());
        EXPECT_EQ(made.selectedModelID(), item.selected);
        EXPECT_EQ(made.selectedModel().id, item.selected);
        const QSettings settings;
        EXPECT_EQ(settings.contains("localAI.selectedModel"), item.storedAfterwards.has_value());
        if (item.storedAfterwards) {
            EXPECT_EQ(settings.value("localAI.selectedModel").toString(), *item.storedAfterwards);
        }
    }
}

TEST_F(LocalLanguageModelCatalogue, WritesTheSelectionOnEverySetButSignalsOnlyChanges) {
    QSignalSpy changes(&service(), &LocalLanguageModelService::selectedModelIDChanged);
    service().setSelectedModelID("gemma-3-1b-it-q4");
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(QSettings().value("localAI.selectedModel").toString(), "gemma-3-1b-it-q4");
    service().setSelectedModelID("gemma-4-e2b-it-q4");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(service().selectedModel(), entry(1));
}

TEST_F(LocalLanguageModelCatalogue, FindsTheModelFileByNameThenBySize) {
    const auto &model = entry(0);
    const auto folder = service().modelDirectory(model);
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::size_t>> files;
        std::optional<std::string> found;
    };
    const std::vector<Case> cases{
        {"the exact name beats a larger file",
         {{"gemma-3-1b-it-Q4_K_M.gguf", 10}, {"other.gguf", 500}},
         "gemma-3-1b-it-Q4_K_M.gguf"},
        {"the largest file of any case", {{"a.gguf", 100}, {"b.GGUF", 200}}, "b.GGUF"},
        {"below any depth", {{"models--org/snapshots/x/deep.gguf", 5}}, "models--org/snapshots/x/deep.gguf"},
        {"a partial download is no model", {{"gemma-3-1b-it-Q4_K_M.gguf.downloadInProgress", 50}}, std::nullopt},
        {"hidden folders are skipped", {{".cache/hidden.gguf", 50}}, std::nullopt},
        {"no files", {}, std::nullopt},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto &[name, size] : item.files)
            placeModelFile(model, name, size);
        const auto found = LocalLanguageModelService::findModelFile(folder, model.filename);
        ASSERT_EQ(found.has_value(), item.found.has_value());
        if (item.found) {
            EXPECT_EQ(*found, fs::canonical(folder / *item.found));
        }
    }

    fs::remove_all(folder);
    fs::create_directories(folder / "folder.gguf");
    EXPECT_FALSE(LocalLanguageModelService::findModelFile(folder, model.filename)) << "a folder is no model file";
    EXPECT_FALSE(LocalLanguageModelService::findModelFile(data / "missing", model.filename));
}

TEST_F(LocalLanguageModelCatalogue, FollowsLinksOnlyWhenTheyEndInsideTheModelFolder) {
    const auto &model = entry(0);
    const auto folder = service().modelDirectory(model);
    placeModelFile(model, "blobs/0123");
    fs::create_directories(folder / "snapshots");
    fs::create_symlink("../blobs/0123", folder / "snapshots" / model.filename.toStdString());
    EXPECT_EQ(LocalLanguageModelService::findModelFile(folder, model.filename), fs::canonical(folder / "blobs/0123"));

    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto outside = data.write("elsewhere/secret.gguf", "not a model of ours");
    fs::create_symlink(outside, folder / model.filename.toStdString());
    EXPECT_FALSE(LocalLanguageModelService::findModelFile(folder, model.filename));
}

TEST_F(LocalLanguageModelCatalogue, CountsAModelInstalledOnlyWithItsFileAndAnExecutableRuntime) {
    const auto &model = entry(0);
    placeModelFile(model, "model.ready");
    EXPECT_FALSE(service().isInstalled(model)) << "the ready marker alone does not count";
    fs::remove(service().modelReadyMarkerURL(model));
    placeModelFile(model, model.filename.toStdString());
    EXPECT_FALSE(service().isInstalled(model)) << "no runtime";
    EXPECT_EQ(service().statusText(), "Gemma 3 · 1B must be downloaded in Settings > Models.");

    const auto &cli = installRuntime();
    EXPECT_TRUE(service().isInstalled(model));
    EXPECT_EQ(service().statusText(), "Gemma 3 · 1B is ready. All text is processed locally on your computer.");
    EXPECT_FALSE(service().isInstalled(entry(1)));

    fs::permissions(cli.path(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(service().isInstalled(model)) << "a llama-cli without execute permission";
    fs::permissions(cli.path(), fs::perms::owner_all);

    const auto realCli = cli.path();
    fs::rename(realCli, service().runtimeDirectory() / "real-cli");
    fs::create_symlink("/bin/true", realCli);
    EXPECT_FALSE(service().isInstalled(model)) << "a llama-cli that links out of the runtime folder";
    fs::remove(realCli);
    fs::create_symlink("../../real-cli", realCli);
    EXPECT_FALSE(service().isInstalled(model)) << "a llama-cli that links to a program inside the runtime folder";
    fs::remove(realCli);
    fs::rename(service().runtimeDirectory() / "real-cli", realCli);
    ASSERT_TRUE(service().isInstalled(model));

    fs::remove(service().runtimeDirectory() / platform::archive::StagedInstallation::completionMarkName);
    EXPECT_FALSE(service().isInstalled(model)) << "a runtime whose installation did not complete";
}

TEST_F(LocalLanguageModelCatalogue, DeletesOnlyTheModelsOwnFolderAndItsDownloadError) {
    const auto &model = entry(0);
    placeModelFile(model, "nested/file.gguf");
    service().deleteModel(model);
    EXPECT_FALSE(fs::exists(service().modelDirectory(model)));

    service().deleteModel(entry(1));
    EXPECT_FALSE(fs::exists(service().modelDirectory(entry(1)))) << "a model never downloaded deletes quietly";

    const auto outside = data.write("outside/keep.gguf", "keep");
    fs::create_directories(service().modelsDirectory());
    fs::create_symlink(outside.parent_path(), service().modelDirectory(model));
    service().deleteModel(model);
    EXPECT_TRUE(fs::exists(outside)) << "the target of a link in the model's place is left alone";

    LocalLanguageModelDescriptor climbing = model;
    climbing.id = "..";
    service().deleteModel(climbing);
    EXPECT_TRUE(fs::exists(service().modelsDirectory()));
}

TEST_F(LocalLanguageModelCatalogue, CancelWithoutARunClearsTheRunState) {
    QSignalSpy generating(&service(), &LocalLanguageModelService::isGeneratingChanged);
    service().cancel();
    EXPECT_FALSE(service().downloadingModelID());
    EXPECT_FALSE(service().isGenerating());
    EXPECT_EQ(generating.count(), 0);
}

TEST_F(LocalLanguageModelCatalogue, ChoosesTheLinuxCpuBuildAmongTheReleaseAssets) {
    struct Case {
        QStringList names;
        QString platform;
        std::optional<QString> chosen;
    };
    const std::vector<Case> cases{
        {{"llama-b1-bin-macos-arm64.zip", "llama-b1-bin-ubuntu-vulkan-x64.zip", "llama-b1-bin-ubuntu-x64.zip"},
         "ubuntu-x64",
         "llama-b1-bin-ubuntu-x64.zip"},
        {{"LLAMA-B1-BIN-UBUNTU-X64.TAR.GZ"}, "ubuntu-x64", "LLAMA-B1-BIN-UBUNTU-X64.TAR.GZ"},
        {{"llama-b1-bin-ubuntu-x64.tar.xz"}, "ubuntu-x64", std::nullopt},
        {{"llama-b1-bin-ubuntu-x64.tar.gz", "llama-b1-bin-ubuntu-x64.zip"},
         "ubuntu-x64",
         "llama-b1-bin-ubuntu-x64.tar.gz"},
        {{"llama-b1-bin-ubuntu-x64.zip", "llama-b1-bin-ubuntu-arm64.zip"},
         "ubuntu-arm64",
         "llama-b1-bin-ubuntu-arm64.zip"},
        {{"llama-b1-bin-ubuntu-x64-cuda.zip", "cudart-llama-bin-ubuntu-x64.zip.sig"}, "ubuntu-x64", std::nullopt},
        {{}, "ubuntu-x64", std::nullopt},
        {{"llama-b1-bin-ubuntu-x64.zip"}, "", std::nullopt},
    };
    for (const auto &item : cases) {
        EXPECT_EQ(LocalLanguageModelService::selectRuntimeAsset(item.names, item.platform), item.chosen)
            << item.names.join(", ").toStdString();
    }
}

} // namespace
