/*
 * Maps each error code to the fixed sentence what() returns, keeping the specific detail apart.
 */
#include "QuillonDesk/Model/TranscriptStoreError.h"

namespace quillon {
namespace {

std::string message(TranscriptStoreError::Code code) {
    switch (code) {
    case TranscriptStoreError::Code::nonFiniteNumber:
        return "The transcript could not be written because it holds a time or number that is not finite.";
    case TranscriptStoreError::Code::unreadable:
        return "The transcripts could not be read because the file is damaged or not a transcript file.";
    }
    // Reached only for a Code value outside the named enumerators, such as one made by a cast.
    return "The transcripts could not be read or written.";
}

} // namespace

TranscriptStoreError::TranscriptStoreError(Code code, const std::string &detail)
    : std::runtime_error(message(code)), code_(code), detail_(detail) {}

} // namespace quillon
