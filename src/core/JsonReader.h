#pragma once

// Reads a JSON text into a RapidJSON document in place, with the numbers read by the standard
// library (std::from_chars, correctly rounded) instead of by RapidJSON: Debian's RapidJSON 1.1.0
// reads some numbers wrongly in its full-precision mode (0e74 as an arbitrary number) and reads
// past its own tables for others (a long significand with an exponent near 308).

#include <QString>

#include <rapidjson/document.h>

namespace brevant::json {

// Parses the NUL-terminated `text`, which it modifies, into `document`; false with a readable
// reason ("Missing a name for object member at offset 4") otherwise. Integers that fit in 64 bits
// are integers; a number too small to tell from zero is zero, one too large fails the parse.
bool readDocument(char* text, rapidjson::Document& document, QString& why);

} // namespace brevant::json
