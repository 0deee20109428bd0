/*
 * Turns a TorchScript source text, declared features, metadata and float32 tensors into a saved
 * TorchScript archive for tests. The fluent setters only collect data in member vectors and a map,
 * and nothing touches disk until writeArchive. That call registers every tensor on a fresh module,
 * compiles the dedented source, attaches the text from description() as an extra file and saves.
 * writeCompiledModel and writePackage only choose the path inside a bundle folder, while
 * writeBytes skips TorchScript to produce deliberately unreadable files.
 */
#include "testing/models/ModelArchiveBuilder.h"

#include <nlohmann/json.hpp>
#include <torch/script.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

/// Removes the indentation common to every non-blank line, so sources may sit indented in raw strings.
std::string dedent(const std::string &text) {
    // Lines holding only spaces or tabs do not lower the common indent. For "    def f():" and "
    // return x" the indent is 4, so the second line keeps 4 spaces. A whitespace-only line shorter
    // than the indent becomes empty, and every output line, including the last, ends in a newline.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::size_t common = std::string::npos;
    for (const auto &line : lines) {
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string::npos) common = std::min(common, first);
    }
    // Empty or all-blank text has no indent to remove, so nothing is cut.
    if (common == std::string::npos) common = 0;
    std::string result;
    for (const auto &line : lines) result += (line.size() >= common ? line.substr(common) : std::string()) + "\n";
    return result;
}

nlohmann::json featuresJson(const auto &features) {
    auto list = nlohmann::json::array();
    // Each feature becomes an object with name, dataType and shape, listed in the order it was
    // declared.
    for (const auto &feature : features) list.push_back({{"name", feature.name}, {"dataType", feature.dataType}, {"shape", feature.shape}});
    return list;
}

void createParent(const std::filesystem::path &file) {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
}

} // namespace

ModelArchiveBuilder::ModelArchiveBuilder(std::string torchScriptSource) : source_(dedent(torchScriptSource)) {}

ModelArchiveBuilder &ModelArchiveBuilder::input(const std::string &name, const std::string &dataType, std::vector<int64_t> shape) {
    inputs_.push_back({name, dataType, std::move(shape)});
    return *this;
}

ModelArchiveBuilder &ModelArchiveBuilder::output(const std::string &name, const std::string &dataType, std::vector<int64_t> shape) {
    outputs_.push_back({name, dataType, std::move(shape)});
    return *this;
}

ModelArchiveBuilder &ModelArchiveBuilder::state(const std::string &name, const std::string &dataType, std::vector<int64_t> shape) {
    states_.push_back({name, dataType, std::move(shape)});
    return *this;
}

ModelArchiveBuilder &ModelArchiveBuilder::metadata(const std::string &key, const std::string &value) {
    // A repeated key replaces the earlier value.
    metadata_[key] = value;
    return *this;
}

ModelArchiveBuilder &ModelArchiveBuilder::buffer(const std::string &name, std::vector<int64_t> shape, std::vector<float> values) {
    tensors_.push_back({name, std::move(shape), std::move(values), false});
    return *this;
}

ModelArchiveBuilder &ModelArchiveBuilder::parameter(const std::string &name, std::vector<int64_t> shape, std::vector<float> values) {
    tensors_.push_back({name, std::move(shape), std::move(values), true});
    return *this;
}

ModelArchiveBuilder &ModelArchiveBuilder::descriptionJson(std::string text) {
    descriptionOverride_ = std::move(text);
    // Clearing the flag means that whichever of descriptionJson and withoutDescription is called
    // last decides what is stored.
    withoutDescription_ = false;
    return *this;
}

ModelArchiveBuilder &ModelArchiveBuilder::withoutDescription() {
    withoutDescription_ = true;
    return *this;
}

std::optional<std::string> ModelArchiveBuilder::description() const {
    // Omission is checked before the override, so withoutDescription() hides any stored text until
    // descriptionJson is called again.
    if (withoutDescription_) return std::nullopt;
    if (descriptionOverride_) return descriptionOverride_;
    nlohmann::json root = {{"inputs", featuresJson(inputs_)}, {"outputs", featuresJson(outputs_)}, {"states", featuresJson(states_)}};
    // The metadata key is always written, as an empty object when no key was set.
    root["metadata"] = nlohmann::json::object();
    for (const auto &[key, value] : metadata_) root["metadata"][key] = value;
    return root.dump();
}

std::filesystem::path ModelArchiveBuilder::writeArchive(const std::filesystem::path &file) const {
    torch::jit::Module module("QuillonTestModel");
    for (const auto &tensor : tensors_) {
        int64_t count = 1;
        // An empty shape gives a count of 1, so a scalar needs exactly one value, and shape {1, 3}
        // needs exactly 3 values.
        for (int64_t dimension : tensor.shape) count *= dimension;
        if (count != static_cast<int64_t>(tensor.values.size()))
            throw std::invalid_argument("tensor " + tensor.name + " has " + std::to_string(tensor.values.size()) +
                                        " values for " + std::to_string(count) + " elements");
        // from_blob only wraps the vector's memory without copying, so clone gives the module its
        // own storage. The const_cast is needed only because from_blob takes a non-const pointer.
        at::Tensor value = torch::from_blob(const_cast<float *>(tensor.values.data()), tensor.shape, torch::kFloat).clone();
        // Parameters are registered with requires_grad set to false.
        if (tensor.isParameter) module.register_parameter(tensor.name, value, false);
        else module.register_buffer(tensor.name, value);
    }
    // Attributes are registered first so the source can refer to self.<name> when it is compiled.
    module.define(source_);
    torch::jit::ExtraFilesMap extraFiles;
    // With no description text, the archive is saved without the extra file.
    if (const auto text = description()) extraFiles["description.json"] = *text;
    createParent(file);
    module.save(file.string(), extraFiles);
    return file;
}

std::filesystem::path ModelArchiveBuilder::writeCompiledModel(const std::filesystem::path &folder, const std::string &name) const {
    const auto model = folder / (name + ".mlmodelc");
    // writeArchive creates the .mlmodelc folder and any missing parents.
    writeArchive(model / "model.pt");
    return model;
}

std::filesystem::path ModelArchiveBuilder::writePackage(const std::filesystem::path &folder, const std::string &name) const {
    const auto package = folder / (name + ".mlpackage");
    writeArchive(package / "Data" / "com.apple.CoreML" / "model.mlmodel");
    return package;
}

std::filesystem::path ModelArchiveBuilder::writeBytes(const std::filesystem::path &file, const std::string &bytes) {
    createParent(file);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    // A failure to open or write leaves the stream failed, which becomes a runtime_error naming
    // the file.
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file;
}

} // namespace testsupport
