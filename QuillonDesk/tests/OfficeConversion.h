#pragma once

#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quillon::tests {

/// The office suite converts documents to plain text headless; it is optional (large), so the
/// tests that use it skip when it is missing.
inline bool hasOfficeConverter() { return testsupport::MediaTools::has("soffice"); }

/// Plain text of a document file as the office suite reads it.
inline std::string officeText(const std::filesystem::path &document) {
    testsupport::TemporaryDirectory out("quillon-office");
    testsupport::MediaTools::run("soffice", {"--headless", "-env:UserInstallation=file://" + (out / "profile").string(),
                                             "--convert-to", "txt:Text (encoded):UTF8", "--outdir",
                                             out.path().string(), document.string()});
    std::ifstream file(out / (document.stem().string() + ".txt"));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace quillon::tests
