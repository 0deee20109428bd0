/*
 * Reads transcripts from JSON into TranscriptDocument values and throws TranscriptStoreError with
 * code unreadable and a message naming the key at fault. Each helper checks a value's type and
 * range before converting it. required treats null like a missing key, while optional treats null
 * as absent. decodeStore parses once and builds every document first, so any invalid entry throws
 * before the unknown-key walk. It then records the path of the first key the reader does not use,
 * such as "[0].segments[2].color". decodeDocuments and decodeDocument skip that walk.
 */
#include "QuillonDesk/Model/TranscriptJSONDecoder.h"

#include "QuillonDesk/Model/Iso8601.h"
#include "QuillonDesk/Model/TranscriptStoreError.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <string_view>

namespace quillon {
namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string &detail) {
    throw TranscriptStoreError(TranscriptStoreError::Code::unreadable, detail);
}

// A null value counts as missing, so "title": null fails the same way an absent title does.
const json &required(const json &object, const char *key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        fail(std::string("missing \"") + key + "\"");
    return *found;
}

// Null and absent both give nullptr, so an optional field written as null loads as unset.
const json *optional(const json &object, const char *key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

QString string(const json &value, const char *key) {
    if (!value.is_string())
        fail(std::string("\"") + key + "\" is not a string");
    // Stateless and with the initial byte-order mark converted: a string that begins with U+FEFF
    // keeps it (a plain UTF-8 conversion would take it for a byte-order mark and drop it).
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    // is_string was checked above, so get_ref reads the stored bytes in place.
    const std::string &text = value.get_ref<const std::string &>();
    return decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

// Integers and floats are both accepted; a value that is not finite is refused so it never reaches
// the model.
double number(const json &value, const char *key) {
    if (!value.is_number())
        fail(std::string("\"") + key + "\" is not a number");
    const double real = value.get<double>();
    if (!std::isfinite(real))
        fail(std::string("\"") + key + "\" is not a finite number");
    return real;
}

// Whole numbers written as floats are accepted, so 300.0 gives 300. A value such as 300.5 fails,
// as does anything outside the 32-bit range, such as 3000000000.
int integer(const json &value, const char *key) {
    if (value.is_number_integer()) {
        const auto wide = value.get<long long>();
        if (wide >= INT32_MIN && wide <= INT32_MAX)
            return static_cast<int>(wide);
    } else if (value.is_number_float()) {
        const double real = value.get<double>();
        if (std::trunc(real) == real && real >= INT32_MIN && real <= INT32_MAX)
            return static_cast<int>(real);
    }
    fail(std::string("\"") + key + "\" is not a whole number");
}

QUuid uuid(const json &value, const char *key) {
    // Only the hyphenated 36-character form matches, so braced or compact forms that
    // QUuid::fromString might take are refused before it runs.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = string(value, key);
    if (!form.match(text).hasMatch())
        fail(std::string("\"") + key + "\" is not a UUID");
    return QUuid::fromString(text);
}

// Any text that parseIso8601 does not accept fails with the key name.
QDateTime date(const json &value, const char *key) {
    const auto parsed = parseIso8601(string(value, key));
    if (!parsed)
        fail(std::string("\"") + key + "\" is not an ISO 8601 date");
    return *parsed;
}

// Fails on an empty text or on one that QUrl rejects in strict mode.
QUrl url(const json &value, const char *key) {
    const QString text = string(value, key);
    QUrl parsed(text, QUrl::StrictMode);
    if (text.isEmpty() || !parsed.isValid())
        fail(std::string("\"") + key + "\" is not a URL");
    return parsed;
}

void requireObject(const json &value, const char *what) {
    if (!value.is_object())
        fail(std::string(what) + " is not an object");
}

// id, startTime, endTime and text are required; speaker and confidence may be absent or null. The
// start and end times are not checked against each other.
TranscriptSegment segmentFromObject(const json &object) {
    requireObject(object, "a segment");
    TranscriptSegment segment;
    segment.id = uuid(required(object, "id"), "id");
    segment.startTime = number(required(object, "startTime"), "startTime");
    segment.endTime = number(required(object, "endTime"), "endTime");
    segment.text = string(required(object, "text"), "text");
    if (const json *speaker = optional(object, "speaker"))
        segment.speaker = string(*speaker, "speaker");
    // For example, a confidence of 1e39 is stored as the largest float, not as infinity.
    if (const json *confidence = optional(object, "confidence"))
        // Kept in single precision: a larger value would load as infinity and then fail every save.
        segment.confidence = static_cast<float>(std::clamp(number(*confidence, "confidence"), -double(FLT_MAX),
                                                           double(FLT_MAX)));
    return segment;
}

// style must be one of the names rawValue produces, such as "Meeting minutes". text and
// generatedAt are required; the word target and language code are optional.
TranscriptSummary summaryFromObject(const json &object) {
    requireObject(object, "a summary");
    TranscriptSummary summary;
    const auto style = summaryStyleFromRawValue(string(required(object, "style"), "style"));
    if (!style)
        fail("\"style\" is not a summary style");
    summary.style = *style;
    summary.text = string(required(object, "text"), "text");
    if (const json *target = optional(object, "targetWordCount"))
        summary.targetWordCount = integer(*target, "targetWordCount");
    if (const json *code = optional(object, "outputLanguageCode"))
        summary.outputLanguageCode = string(*code, "outputLanguageCode");
    summary.generatedAt = date(required(object, "generatedAt"), "generatedAt");
    return summary;
}

// Returns the value itself so callers can iterate it directly in a range-for.
const json &array(const json &value, const char *key) {
    if (!value.is_array())
        fail(std::string("\"") + key + "\" is not an array");
    return value;
}

/// The keys of each object the reader reads; everything else in a file comes from a newer version.
const std::initializer_list<std::string_view> documentKeys = {
    "createdAt", "duration", "engineName", "id", "languageCode", "modelIdentifier",
    "segments",  "sourceKind", "sourceURL", "summaries", "title"};
// Each list must name every key its reader reads; a key that is read but missing here would be
// reported as unknown in every saved file.
const std::initializer_list<std::string_view> segmentKeys = {"confidence", "endTime", "id",
                                                              "speaker",    "startTime", "text"};
const std::initializer_list<std::string_view> summaryKeys = {"generatedAt", "outputLanguageCode", "style",
                                                              "targetWordCount", "text"};

/// The path of the first key of `object` that is not in `known`, or an empty text.
std::string unknownMemberOf(const json &object, std::initializer_list<std::string_view> known, const std::string &at) {
    // Only the first unknown key is reported. nlohmann::json keeps object keys sorted, so an
    // object with keys "zeta" and "alpha", both unknown, reports ".alpha".
    for (const auto &[key, value] : object.items()) {
        if (std::find(known.begin(), known.end(), std::string_view(key)) == known.end())
            return at + "." + key;
    }
    return {};
}

/// Walks a file that decoded: every object of it is an object of the expected kind.
std::string firstUnknownMemberOf(const json &documents) {
    // Relies on documentsOf having accepted the same tree first, so every entry is an object with
    // a segments array.
    for (std::size_t index = 0; index < documents.size(); ++index) {
        const json &document = documents[index];
        // Paths are built like "[1].summaries[0].extra".
        const std::string at = "[" + std::to_string(index) + "]";
        if (std::string found = unknownMemberOf(document, documentKeys, at); !found.empty())
            return found;
        const json &segments = document["segments"];
        for (std::size_t segment = 0; segment < segments.size(); ++segment) {
            if (std::string found = unknownMemberOf(segments[segment], segmentKeys,
                                                    at + ".segments[" + std::to_string(segment) + "]");
                !found.empty())
                return found;
        }
        // When summaries is absent or null, the pointer is null and the loop body never runs.
        const json *summaries = optional(document, "summaries");
        for (std::size_t summary = 0; summaries && summary < summaries->size(); ++summary) {
            if (std::string found = unknownMemberOf((*summaries)[summary], summaryKeys,
                                                    at + ".summaries[" + std::to_string(summary) + "]");
                !found.empty())
                return found;
        }
    }
    return {};
}

json parse(const QByteArray &bytes) {
    // Parses with exceptions turned off, so a syntax error yields a discarded value, which becomes
    // the unreadable error instead of a library exception.
    json parsed = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded())
        fail("the text is not JSON");
    return parsed;
}

} // namespace

// id, title, createdAt, languageCode, sourceKind, duration and segments are required; the other
// keys are optional. duration accepts any finite number, including a negative one. Absent or null
// summaries leave the field unset, while an empty array gives an empty list, and the two compare
// unequal under operator==.
TranscriptDocument TranscriptJSONDecoder::documentFromObject(const json &object) {
    requireObject(object, "a document");
    TranscriptDocument document;
    document.id = uuid(required(object, "id"), "id");
    document.title = string(required(object, "title"), "title");
    document.createdAt = date(required(object, "createdAt"), "createdAt");
    document.languageCode = string(required(object, "languageCode"), "languageCode");
    if (const json *engine = optional(object, "engineName"))
        document.engineName = string(*engine, "engineName");
    if (const json *model = optional(object, "modelIdentifier"))
        document.modelIdentifier = string(*model, "modelIdentifier");
    const auto kind = sourceKindFromRawValue(string(required(object, "sourceKind"), "sourceKind"));
    if (!kind)
        fail("\"sourceKind\" is not a source kind");
    document.sourceKind = *kind;
    if (const json *source = optional(object, "sourceURL"))
        document.sourceURL = url(*source, "sourceURL");
    document.duration = number(required(object, "duration"), "duration");
    // segments must be an array, even an empty one. The first bad segment aborts the whole
    // document.
    for (const json &segment : array(required(object, "segments"), "segments"))
        document.segments.push_back(segmentFromObject(segment));
    if (const json *summaries = optional(object, "summaries")) {
        std::vector<TranscriptSummary> list;
        for (const json &summary : array(*summaries, "summaries"))
            list.push_back(summaryFromObject(summary));
        document.summaries = std::move(list);
    }
    return document;
}

namespace {

// The top level must be an array, and one bad document fails the whole load, so no partial list is
// returned.
std::vector<TranscriptDocument> documentsOf(const json &parsed) {
    if (!parsed.is_array())
        fail("the top level is not an array");
    std::vector<TranscriptDocument> documents;
    documents.reserve(parsed.size());
    for (const json &object : parsed)
        documents.push_back(TranscriptJSONDecoder::documentFromObject(object));
    return documents;
}

} // namespace

// Documents are built before the unknown-key walk, which depends on their structure having already
// been checked.
TranscriptJSONDecoder::StoreContents TranscriptJSONDecoder::decodeStore(const QByteArray &bytes) const {
    const json parsed = parse(bytes);
    StoreContents contents;
    contents.documents = documentsOf(parsed);
    contents.firstUnknownMember = firstUnknownMemberOf(parsed);
    return contents;
}

// Runs the same checks as decodeStore but returns no unknown-key report.
std::vector<TranscriptDocument> TranscriptJSONDecoder::decodeDocuments(const QByteArray &bytes) const {
    return documentsOf(parse(bytes));
}

// Expects a single document object at the top level, not an array.
TranscriptDocument TranscriptJSONDecoder::decodeDocument(const QByteArray &bytes) const {
    return documentFromObject(parse(bytes));
}

} // namespace quillon
