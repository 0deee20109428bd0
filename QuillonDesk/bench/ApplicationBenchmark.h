#pragma once

// What the benchmarks of the application's windows share: the model over the application's own
// services on a private data folder, and a main that runs Google Benchmark inside a QApplication.

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Services/PlaybackBackend.h"

#include "testing/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <memory>

#include <unistd.h>

namespace quillon::bench {

/// The application model over its standard services, on a private data folder so that nothing of
/// the user's is read or written.
class BenchmarkModel {
public:
    BenchmarkModel() : folder_("quillon-bench") {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((folder_ / "data").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((folder_ / "config").string()));
        model_ = std::make_unique<AppModel>(AppServices::standard());
    }
    ~BenchmarkModel() { model_->shutdown(); }
    AppModel &model() { return *model_; }
    /// A folder for the benchmark's own files, removed with the model.
    const testsupport::TemporaryDirectory &folder() const { return folder_; }

private:
    testsupport::TemporaryDirectory folder_;
    std::unique_ptr<AppModel> model_;
};

/// The resident memory of this process in megabytes (with fractions, where the logger's figure is
/// whole mebibytes), for benchmarks that follow what a road leaves behind.
inline double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

/// Runs the registered benchmarks offscreen (unless a platform is chosen) inside a QApplication,
/// with the application's own player backend.
inline int runWidgetBenchmarks(int argc, char **argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PlaybackBackend::select();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace quillon::bench
