/*
 * Converts TranscriptionTimings to and from JSON; the MURMELO_TRANSCRIPTION_TIMINGS_FIELDS list
 * expands once in the writer and once in the reader, so every key equals its field name.
 */
#include "Murmelo/Decoding/TranscriptionTimings.h"

namespace murmelo {

namespace {

template <typename Json> void encode(Json &json, const TranscriptionTimings &t) {
    json = Json::object();
#define MURMELO_WRITE(field) json[#field] = t.field;
    MURMELO_TRANSCRIPTION_TIMINGS_FIELDS(MURMELO_WRITE)
#undef MURMELO_WRITE
}

} // namespace

void to_json(nlohmann::json &json, const TranscriptionTimings &t) {
    encode(json, t);
}
void to_json(nlohmann::ordered_json &json, const TranscriptionTimings &t) {
    encode(json, t);
}

void from_json(const nlohmann::json &json, TranscriptionTimings &t) {
    // Reading into a local copy leaves t unchanged when at() throws on a missing key.
    TranscriptionTimings read;
#define MURMELO_READ(field) json.at(#field).get_to(read.field);
    MURMELO_TRANSCRIPTION_TIMINGS_FIELDS(MURMELO_READ)
#undef MURMELO_READ
    t = read;
}

} // namespace murmelo
