#include "JsonReader.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace brevant::json {

namespace {

// Whether a number that std::from_chars finds out of range is too large, rather than too small
// to be told from zero.
bool tooLarge(std::string_view number) {
    const size_t e = number.find_first_of("eE");
    std::string_view significand = number.substr(0, e);
    if (significand.starts_with('-'))
        significand.remove_prefix(1);
    const size_t first = significand.find_first_of("123456789");
    if (first == std::string_view::npos)
        return false; // zero, however written
    // Where the first significant digit stands: 1 for the units, 0 for the tenths, ...
    const size_t point = std::min(significand.find('.'), significand.size());
    const long long order =
        first < point ? static_cast<long long>(point - first) : -static_cast<long long>(first - point - 1);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view text = number.substr(e + 1);
        if (text.starts_with('+'))
            text.remove_prefix(1);
        if (std::from_chars(text.data(), text.data() + text.size(), exponent).ec != std::errc())
            return !text.starts_with('-'); // beyond 64 bits: as large, or as small, as can be
    }
    return order + std::clamp<long long>(exponent, -1'000'000'000, 1'000'000'000) > 0;
}

// Forwards everything to the document but the numbers, which arrive as text and are read here.
class NumberReader {
public:
    explicit NumberReader(rapidjson::Document& document) : m_document(document) {}
    bool tooLargeNumber() const { return m_tooLarge; }

    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const char* const end = text + length;
        // An integer is typed as RapidJSON types it, so that a 64-bit member reads it exactly.
        if (std::none_of(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
            if (*text == '-') {
                int64_t value = 0;
                if (std::from_chars(text, end, value).ec == std::errc())
                    return m_document.Int64(value);
            } else {
                uint64_t value = 0;
                if (std::from_chars(text, end, value).ec == std::errc())
                    return m_document.Uint64(value);
            }
        }
        double value = 0;
        const auto [stop, error] = std::from_chars(text, end, value);
        if (error == std::errc::result_out_of_range) {
            m_tooLarge = tooLarge(std::string_view(text, length));
            if (m_tooLarge)
                return false;
            value = *text == '-' ? -0.0 : 0.0;
        } else if (error != std::errc() || stop != end) {
            return false;
        }
        return m_document.Double(value);
    }

    bool Null() { return m_document.Null(); }
    bool Bool(bool b) { return m_document.Bool(b); }
    bool Int(int i) { return m_document.Int(i); }
    bool Uint(unsigned u) { return m_document.Uint(u); }
    bool Int64(int64_t i) { return m_document.Int64(i); }
    bool Uint64(uint64_t u) { return m_document.Uint64(u); }
    bool Double(double d) { return m_document.Double(d); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return m_document.String(s, n, copy); }
    bool StartObject() { return m_document.StartObject(); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return m_document.Key(s, n, copy); }
    bool EndObject(rapidjson::SizeType members) { return m_document.EndObject(members); }
    bool StartArray() { return m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return m_document.EndArray(elements); }

private:
    rapidjson::Document& m_document;
    bool m_tooLarge = false;
};

} // namespace

bool readDocument(char* text, rapidjson::Document& document, QString& why) {
    // Iterative: no recursion on nesting depth, whatever the peer sends.
    constexpr unsigned flags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;
    rapidjson::InsituStringStream stream(text);
    rapidjson::Reader reader;
    rapidjson::ParseResult result;
    bool tooLargeNumber = false;
    auto generate = [&](rapidjson::Document& handler) {
        NumberReader numbers(handler);
        result = reader.Parse<flags>(stream, numbers);
        tooLargeNumber = numbers.tooLargeNumber();
        return !result.IsError();
    };
    document.Populate(generate);
    if (!result.IsError())
        return true;
    const rapidjson::ParseErrorCode code =
        tooLargeNumber ? rapidjson::kParseErrorNumberTooBig : result.Code();
    why = QStringLiteral("not valid JSON (%1 at offset %2)")
              .arg(QString::fromLatin1(rapidjson::GetParseError_En(code)))
              .arg(result.Offset());
    return false;
}

} // namespace brevant::json
