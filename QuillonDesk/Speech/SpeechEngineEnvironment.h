#pragma once

#include <QString>

namespace quillon {

/// Where the neural speech engines live and where they download from. The application uses
/// `standard()`; tests point every folder and address at temporary folders and loopback servers.
struct SpeechEngineEnvironment {
    /// The application's data folder ("Quillon" in $XDG_DATA_HOME); each engine has a folder in it.
    QString dataFolder;
    /// The folder for the work folders of exports (the system's temporary folder).
    QString temporaryFolder;
    /// Base address of the uv release downloads; the version and asset name follow it. https, or
    /// http to a loopback host.
    QString uvReleaseAddress;
    /// The uv release installed; pinned so that what runs is what was checked.
    QString uvVersion;
    /// The public code host the Chatterbox source archive comes from.
    QString codeHostAddress;
    /// The processor the engines would run on, as QSysInfo names it ("x86_64", "arm64").
    QString processorArchitecture;

    static SpeechEngineEnvironment standard();

    /// The uv build for the processor ("uv-x86_64-unknown-linux-gnu.tar.gz"); empty when uv is
    /// not built for it (the engines then cannot be installed).
    QString uvAssetName() const;
    bool isSupportedProcessor() const { return !uvAssetName().isEmpty(); }
};

} // namespace quillon
