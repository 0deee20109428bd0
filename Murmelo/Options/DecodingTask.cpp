/*
 * Converts DecodingTask to and from its name and its JSON form, an object whose single key names
 * the task and holds an empty object; reading rejects input without exactly one task key.
 */
#include "Murmelo/Options/DecodingTask.h"

namespace murmelo {

std::string toString(DecodingTask task) {
    return task == DecodingTask::translate ? "translate" : "transcribe";
}

void to_json(nlohmann::json &json, const DecodingTask &task) {
    json = nlohmann::json::object();
    json[toString(task)] = nlohmann::json::object();
}

void from_json(const nlohmann::json &json, DecodingTask &task) {
    const bool isObject = json.is_object();
    const bool hasTranscribe = isObject && json.contains("transcribe");
    const bool hasTranslate = isObject && json.contains("translate");
    // Neither key (which includes any non-object) or both make the flags equal; other, unrelated
    // keys are allowed.
    if (hasTranscribe == hasTranslate) {
        throw nlohmann::json::type_error::create(302, "Invalid number of keys found, expected one.", &json);
    }
    task = hasTranslate ? DecodingTask::translate : DecodingTask::transcribe;
}

} // namespace murmelo
