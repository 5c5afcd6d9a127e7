/*
 * Feeds small generated files to stego::ContainerRefusal and compares its answer with the exact
 * expected text, or with nullopt when the picture is accepted. A table of named byte strings
 * drives one parameterised test, which writes an entry to a temporary directory, asks for the
 * refusal and reads the file back to see that it has not changed. Several damaged entries are made
 * by patching header fields of one plain picture. A separate test covers paths that cannot be
 * read, where zef::FileError is expected and not a returned reason.
 */
#include "stego/ContainerCheck.h"

#include "core/Errors.h"
#include "support/BmpMaker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using zeftest::BmpKind;
using zeftest::Bytes;
using zeftest::makeBmpOf;

namespace {

struct Kind {
    std::string name;
    Bytes bytes;
    std::optional<std::string> reason;  // nothing: the picture is accepted
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes.
void PrintTo(const Kind& k, std::ostream* os)
{
    *os << k.name;
}

const std::string spoils = ", встраивание её испортит.";
const std::string truncated = "файл короче, чем объявляет заголовок картинки: картинка обрезана.";

Bytes bmp(BmpKind kind)
{
    return makeBmpOf(kind);
}

// Works on its own copy, so the same plain picture can be patched again for the next entry. The
// lowest byte goes first, as BMP stores numbers: 1'000'000 is 0x000F4240 and becomes 40 42 0F 00.
// The four bytes from at must lie inside the picture.
Bytes withField32(Bytes bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

std::vector<Kind> kinds()
{
    // Base of the patched entries. The offsets used on it are BMP header fields: 10 is where the
    // pixels start, 18 the width, 22 the height, 28 the bits per pixel and 30 the compression.
    const Bytes plain = bmp({});
    return {
        {"Plain24", plain, std::nullopt},
        {"Plain32", bmp({.bitsPerPixel = 32}), std::nullopt},
        {"V5Header24", bmp({.infoSize = 124}), std::nullopt},
        {"V4Header32", bmp({.bitsPerPixel = 32, .infoSize = 108}), std::nullopt},
        {"CoreHeader24", bmp({.infoSize = 12}), std::nullopt},
        {"TopDown24", bmp({.topDown = true}), std::nullopt},
        // Rows of 24 * 3 = 72 bytes need no padding; 5 pixels make rows of 15 + 1 bytes.
        {"PaddedRows24", bmp({.width = 5}), std::nullopt},
        {"TrailingBytesAfterThePixels",
         [&] {
             Bytes b = plain;
             // Only a file shorter than its header promises is refused; extra bytes after the
             // pixels are not.
             b.resize(b.size() + 100, 0);
             return b;
         }(),
         std::nullopt},
        {"Rle8", bmp({.bitsPerPixel = 8, .compression = 1}), "картинка сжата (RLE)" + spoils},
        {"Palette8", bmp({.bitsPerPixel = 8}), "картинка с палитрой (8 бит на точку)" + spoils},
        {"Palette4", bmp({.bitsPerPixel = 4}), "картинка с палитрой (4 бит на точку)" + spoils},
        {"Sixteen", bmp({.bitsPerPixel = 16}), "картинка 16-битная" + spoils},
        {"BitFields32", bmp({.bitsPerPixel = 32, .compression = 3}),
         "цвета картинки заданы битовыми масками" + spoils},
        {"BitFieldsInV5Header", bmp({.bitsPerPixel = 32, .infoSize = 124, .compression = 3}),
         "цвета картинки заданы битовыми масками" + spoils},
        {"JpegInside", withField32(plain, 30, 4), "картинка сжата (JPEG)" + spoils},
        {"PngRenamed", zeftest::makePng(), "это не картинка BMP."},
        {"GifRenamed", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
         "это картинка GIF. Её точки — номера цветов в палитре, и изменённый номер даёт совсем "
         "другой цвет. Сохраните картинку как PNG или BMP и выберите копию."},
        {"TextFile", Bytes{'B', 'o', 'n', 'j', 'o', 'u', 'r', '\n'}, "это не картинка BMP."},
        {"Empty", {}, "это не картинка BMP."},
        {"LastByteMissing", bmp({.cutOff = 1}), truncated},
        {"CutInsideTheInfoHeader", Bytes(plain.begin(), plain.begin() + 30), truncated},
        {"RowCountBeyondTheFile", withField32(plain, 22, 1'000'000), truncated},
        {"PixelsStartInsideTheHeader", withField32(plain, 10, 20), "заголовок картинки повреждён."},
        {"ZeroWidth", withField32(plain, 18, 0), "заголовок картинки повреждён."},
        {"UnknownDepth",
         [&] {
             Bytes b = plain;
             // The depth is a 16-bit field, but its high byte is already zero, so changing the low
             // byte is enough.
             b[28] = 7;
             return b;
         }(),
         "неизвестная глубина цвета: 7 бит на точку."},
    };
}

class ContainerKind : public ::testing::TestWithParam<Kind> {};

TEST_P(ContainerKind, IsAcceptedOrRefusedWithItsReasonAndNeverChanged)
{
    const Kind& k = GetParam();
    zeftest::TempDir dir;
    // The name ends in .bmp for the PNG, GIF and text entries too, so the extension cannot give
    // them away.
    const std::string path = dir.file("picture.bmp");
    zeftest::writeBytes(path, k.bytes);

    const auto refusal = stego::ContainerRefusal(path);

    if (k.reason)
        EXPECT_EQ(refusal, "Контейнер «" + path + "» не подходит: " + *k.reason);
    else
        EXPECT_EQ(refusal, std::nullopt);
    EXPECT_EQ(zeftest::readBytes(path), k.bytes);
}

INSTANTIATE_TEST_SUITE_P(Pictures, ContainerKind, ::testing::ValuesIn(kinds()),
                         [](const auto& p) { return p.param.name; });

TEST(ContainerRefusal, AFileThatCannotBeReadIsAFileErrorNamingIt)
{
    zeftest::TempDir dir;
    for (const std::string& path : {dir.file("missing.bmp"), dir.path().string()}) {
        try {
            stego::ContainerRefusal(path);
            // Does not leave the loop, so the directory is still tried when the missing file fails
            // to throw.
            ADD_FAILURE() << path;
        } catch (const zef::FileError& e) {
            EXPECT_NE(std::string(e.what()).find("«" + path + "»"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
