#include "Murmelo/Decoding/TranscriptionTimings.h"

namespace murmelo {

void to_json(nlohmann::json &json, const TranscriptionTimings &t) {
    json = nlohmann::json::object();
#define MURMELO_WRITE(field) json[#field] = t.field;
    MURMELO_TRANSCRIPTION_TIMINGS_FIELDS(MURMELO_WRITE)
#undef MURMELO_WRITE
}

void from_json(const nlohmann::json &json, TranscriptionTimings &t) {
    TranscriptionTimings read;
#define MURMELO_READ(field) json.at(#field).get_to(read.field);
    MURMELO_TRANSCRIPTION_TIMINGS_FIELDS(MURMELO_READ)
#undef MURMELO_READ
    t = read;
}

} // namespace murmelo
