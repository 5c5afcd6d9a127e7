/*
 * Turns the header fields into a run of characters and back. HeaderChars writes the level, the
 * cipher, the password and the name, each of these two after its length, and then the size;
 * ParseHeader reads them in the same order. On the way back HeaderReader gathers each character
 * from eight carrier bytes and throws a refusal when a field runs past the available ones. A
 * change to the order or width of a field must be made on both sides.
 */
#include "stego/StegoHeader.h"

#include "core/Errors.h"
#include "stego/StegoLayout.h"

namespace stego::detail {
namespace {

// Two characters: the decimal digits of a length below 100, a zero character after a single one.
void AppendLength(std::string& out, std::size_t length)
{
    // 7 becomes '7' and a zero character, 12 becomes '1' and '2'. A length of 100 would be
    // recorded as 10, so callers must keep it below 100.
    const std::string digits = std::to_string(length);
    out += digits[0];
    out += digits.size() > 1 ? digits[1] : '\0';
}

std::string Damaged(const std::string& path, const std::string& why)
{
    return "Стегофайл «" + path + "» повреждён: " + why;
}

// Gathers header characters one after another, refusing to read past what is there.
class HeaderReader {
public:
    // The reader keeps a reference to the path and a pointer to the carriers, so both must outlive
    // it. fileEnds changes nothing but the wording of a refusal.
    HeaderReader(const std::uint8_t* carriers, std::size_t available, bool fileEnds,
                 const std::string& path)
        : carriers_(carriers), available_(available), fileEnds_(fileEnds), path_(path)
    {
    }

    std::string Take(std::size_t count, const char* field)
    {
        // Checked before anything is gathered, since the count may come from a damaged header.
        // After 2 characters, a field of 2 more needs 8 * 4 = 32 carriers.
        if (8 * (next_ + count) > available_)
            throw zef::Refusal(
                Damaged(path_, std::string(field) + (fileEnds_ ? " выходит за конец файла."
                                                               : " заходит в область данных.")));
        std::string chars(count, '\0');
        for (std::size_t i = 0; i < count; ++i)
            chars[i] = static_cast<char>(Gather(carriers_ + 8 * (next_ + i)));
        next_ += count;
        return chars;
    }

    std::int64_t TakeNumber(std::size_t width, const char* field)
    {
        const std::optional<std::int64_t> value = NumberField(Take(width, field));
        if (!value)
            throw zef::Refusal(Damaged(path_, std::string(field) + " не является числом."));
        return *value;
    }

private:
    const std::uint8_t* carriers_;
    std::size_t available_;
    bool fileEnds_;
    const std::string& path_;
    // Counted in characters, while available_ counts carrier bytes, eight to a character.
    std::size_t next_ = 0;
};

}  // namespace

std::string HeaderChars(const HeaderFields& fields)
{
    std::string h;
    h += fields.level;
    h += fields.alg;
    AppendLength(h, fields.pass.size());
    h += fields.pass;
    AppendLength(h, fields.name.size());
    h += fields.name;
    std::string size = std::to_string(fields.size);
    // Pads with zero characters, so 1234 is followed by four of them. Eight digits are the most
    // that fit: the size must not exceed 99999999.
    size.resize(8, '\0');
    h += size;
    return h;
}

// Skips leading blanks and stops at the first zero character: "7\0" and " 7" both give 7, while "7
// " and "-1" give nothing. The result is therefore never negative.
std::optional<std::int64_t> NumberField(std::string_view field)
{
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t'))
        ++i;
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; i < field.size() && field[i] != '\0'; ++i) {
        if (field[i] < '0' || field[i] > '9')
            return std::nullopt;
        value = value * 10 + (field[i] - '0');
        ++digits;
    }
    // Tells an empty field from a recorded 0, which has one digit.
    if (digits == 0)
        return std::nullopt;
    return value;
}

// Each length decides where the next field starts, so the fields must be taken in this order. The
// level and cipher codes are returned as found, without a check against the tables.
HeaderFields ParseHeader(const std::uint8_t* carriers, std::size_t available, bool fileEnds,
                         const std::string& path)
{
    HeaderReader reader(carriers, available, fileEnds, path);
    HeaderFields f;
    const std::string codes = reader.Take(2, "заголовок");
    f.level = codes[0];
    f.alg = codes[1];
    const auto passLength = reader.TakeNumber(2, "длина пароля в заголовке");
    f.pass = reader.Take(static_cast<std::size_t>(passLength), "пароль в заголовке");
    const auto nameLength = reader.TakeNumber(2, "длина имени файла в заголовке");
    f.name = reader.Take(static_cast<std::size_t>(nameLength), "имя файла в заголовке");
    f.size = reader.TakeNumber(8, "размер файла в заголовке");
    return f;
}

}  // namespace stego::detail
