/*
 * Turns transcript documents into the store's JSON text. documentObject builds one nlohmann object
 * per document from helper objects for its segments and summaries, writing optional fields only
 * when they are present. The two encode overloads wrap it for a list (a JSON array) or a single
 * document, and pretty() turns the tree into indented bytes. Every time, duration and confidence
 * passes a finiteness check that throws TranscriptStoreError, so one bad number aborts the whole
 * encode and no partial output is returned.
 */
#include "QuillonDesk/Model/TranscriptJSONEncoder.h"

#include "QuillonDesk/Model/Iso8601.h"
#include "QuillonDesk/Model/TranscriptStoreError.h"

#include <charconv>
#include <cmath>

namespace quillon {
namespace {

using nlohmann::json;

std::string utf8(const QString &text) { return text.toStdString(); }

json number(double value, const char *field) {
    if (!std::isfinite(value))
        throw TranscriptStoreError(TranscriptStoreError::Code::nonFiniteNumber,
                                   std::string("\"") + field + "\" is not a finite number");
    return value;
}

// A 32-bit float is written with the fewest digits that read back as the same float (0.9, not
// 0.899999976...), as the value was given.
json floatNumber(float value, const char *field) {
    if (!std::isfinite(value))
        throw TranscriptStoreError(TranscriptStoreError::Code::nonFiniteNumber,
                                   std::string("\"") + field + "\" is not a finite number");
    char buffer[64];
    // With no precision given, to_chars writes the shortest digits that read back as this float.
    // Parsing them into a double yields the double nearest that decimal: 0.9f gives "0.9", then
    // the double 0.9, which prints as 0.9. If parsing failed, shortest keeps the widened float.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double shortest = value;
    std::from_chars(buffer, written.ptr, shortest);
    return shortest;
}

// Braceless, upper-case form: 8-4-4-4-12 hexadecimal digits with A–F capitalised.
std::string uuidText(const QUuid &id) { return utf8(id.toString(QUuid::WithoutBraces).toUpper()); }

json segmentObject(const TranscriptSegment &segment) {
    json object = json::object();
    object["id"] = uuidText(segment.id);
    object["startTime"] = number(segment.startTime, "startTime");
    object["endTime"] = number(segment.endTime, "endTime");
    object["text"] = utf8(segment.text);
    if (segment.speaker)
        object["speaker"] = utf8(*segment.speaker);
    if (segment.confidence)
        object["confidence"] = floatNumber(*segment.confidence, "confidence");
    return object;
}

json summaryObject(const TranscriptSummary &summary) {
    json object = json::object();
    object["style"] = utf8(rawValue(summary.style));
    object["text"] = utf8(summary.text);
    if (summary.targetWordCount)
        object["targetWordCount"] = *summary.targetWordCount;
    if (summary.outputLanguageCode)
        object["outputLanguageCode"] = utf8(*summary.outputLanguageCode);
    object["generatedAt"] = utf8(iso8601String(summary.generatedAt));
    return object;
}

QByteArray pretty(const json &value) {
    // nlohmann's object keeps its keys in a sorted map, so every object is written in key order.
    const std::string text = value.dump(2, ' ', false, json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

json TranscriptJSONEncoder::documentObject(const TranscriptDocument &document) {
    json object = json::object();
    object["id"] = uuidText(document.id);
    object["title"] = utf8(document.title);
    object["createdAt"] = utf8(iso8601String(document.createdAt));
    object["languageCode"] = utf8(document.languageCode);
    if (document.engineName)
        object["engineName"] = utf8(*document.engineName);
    if (document.modelIdentifier)
        object["modelIdentifier"] = utf8(*document.modelIdentifier);
    object["sourceKind"] = utf8(rawValue(document.sourceKind));
    if (document.sourceURL)
        object["sourceURL"] = utf8(document.sourceURL->toString(QUrl::FullyEncoded));
    object["duration"] = number(document.duration, "duration");
    json segments = json::array();
    for (const TranscriptSegment &segment : document.segments)
        segments.push_back(segmentObject(segment));
    object["segments"] = std::move(segments);
    // An absent summaries list leaves out the key, while a present but empty one is written as [],
    // so the two stay distinct on disk. Segments is always written, even when empty.
    if (document.summaries) {
        json summaries = json::array();
        for (const TranscriptSummary &summary : *document.summaries)
            summaries.push_back(summaryObject(summary));
        object["summaries"] = std::move(summaries);
    }
    return object;
}

QByteArray TranscriptJSONEncoder::encode(const std::vector<TranscriptDocument> &documents) const {
    json list = json::array();
    for (const TranscriptDocument &document : documents)
        list.push_back(documentObject(document));
    return pretty(list);
}

QByteArray TranscriptJSONEncoder::encode(const TranscriptDocument &document) const {
    return pretty(documentObject(document));
}

} // namespace quillon
