/*
 * Supplies a table of hiding plans, each with the refusals that checking it should give, texts
 * included. MakePlanFiles writes a sound set of files into a folder; PlanFor fills in a plan that
 * would be accepted and lets the row spoil it, in its fields, on disk or both; the row's last
 * function then builds the expected messages from the same paths. Because rows delete and
 * overwrite files, each needs a freshly made set. The capacities are fixed figures tied to the
 * pictures made here, so pictures and figures must change together.
 */
#include "support/PlanCases.h"

#include "support/JpegMaker.h"
#include "support/SoundPictureMaker.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace zeftest {

namespace {

using stego::Check;

// The middle of the size messages for the level and cipher that PlanFor sets by default, 'e' and
// 'c'. It ends without a space, so the text joined to it begins with one.
const char* const caesar = "на уровне «Легко» с шифром «Цезарь»";

// Puts a path in the quotation marks that the messages use.
std::string q(const std::string& path)
{
    return "«" + path + "»";
}

// For the rows that are accepted: an empty list. It takes the files just to have the same
// signature as the functions that need them.
std::vector<ExpectedRefusal> none(const PlanFiles&)
{
    return {};
}

// The protected cipher in the folder's picture made for it, at `level`.
void protectedIn(stego::HidePlan& p, const PlanFiles& f, char level = 'e')
{
    // The output keeps the .bmp name from PlanFor, which suits this cover.
    p.cipher = 'x';
    p.container = f.protectedCover;
    p.level = level;
}

// A row is 128 × 3 = 384 bytes, a multiple of 4, so the BMP needs no padding. blacken() relies on
// that when it steps from row to row.
constexpr int protectedSide = 128;

// The figures in JpegRoom hold for this kind and makeJpeg's default seed; a change to either calls
// for new ones.
const JpegKind planJpeg{.width = 256, .height = 256, .quality = 90};

// The protected cipher in the folder's JPEG, or in `kind` made in its place, at `level`; the
// output takes the extension a JPEG's does.
void jpegIn(stego::HidePlan& p, const PlanFiles& f, char level = 'e',
            const JpegKind* kind = nullptr)
{
    p.cipher = 'x';
    p.container = f.protectedJpeg;
    p.level = level;
    p.output = f.folder + "/stego.jpg";
    // Without a kind, the JPEG that MakePlanFiles wrote stays in place.
    if (kind != nullptr)
        writeBytes(f.protectedJpeg, makeJpeg(*kind));
}

// A picture white all over: every sample at the top of its range, none of which may change.
void whiten(const std::string& picture)
{
    Bytes white = makeBmp(protectedSide, protectedSide);
    // The samples start at byte 54, after 14 bytes of file header and 40 of picture header. The
    // headers stay as they were, so the file is still a readable BMP.
    std::fill(white.begin() + 54, white.end(), 255);
    writeBytes(picture, white);
}

// The folder's protected picture with its first 40 columns black: 31 % of it flat, the rest
// free to change.
void blacken(const std::string& picture)
{
    // The cut must exceed the quarter named in the expected warning: 40 of 128 columns are 31.25
    // %, while 32 would be exactly a quarter.
    Bytes bmp = makeBmp(protectedSide, protectedSide);
    const std::size_t stride = protectedSide * 3;
    // Blackens the first 120 of each row's 384 bytes; row 2, for instance, starts at 54 + 768 =
    // 822.
    for (std::size_t row = 0; row < protectedSide; ++row)
        std::fill_n(bmp.begin() + 54 + static_cast<std::ptrdiff_t>(row * stride), 40 * 3, 0);
    writeBytes(picture, bmp);
}

// A 64 x 64 RGB picture whose chunks and checksums are sound but whose last row names a filter
// that does not exist: only decoding its rows finds the damage.
void writeDamagedPng(const std::string& path)
{
    // At this size the rows take 64 × (1 + 192) = 12352 bytes, which fits in a single stored
    // deflate block, whose limit is 65535.
    constexpr std::uint32_t side = 64;
    Bytes header;
    // Width and height, high byte first as PNG has them: 64 becomes 00 00 00 40.
    for (const std::uint32_t v : {side, side})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<std::uint8_t>(v >> shift));
    // Eight bits a sample, colour type 2 (RGB), then the compression and filter methods and no
    // interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    Bytes raw;
    for (std::uint32_t y = 0; y < side; ++y) {
        // Each row starts with its filter's number. PNG defines 0 to 4, so the 7 on the last row
        // is what a decoder must refuse, and the expected message repeats that number.
        raw.push_back(y + 1 == side ? 7 : 0);
        for (std::uint32_t x = 0; x < side * 3; ++x)
            raw.push_back(static_cast<std::uint8_t>(x * 7 + y * 13));
    }
    // One stored deflate block; the stream's checksum is left at zero, which decoders skip.
    const auto len = static_cast<std::uint16_t>(raw.size());
    // Two bytes of zlib header, then 01 for a last block that is stored, its length and the
    // length's complement, low bytes first. For 12352, or 0x3040, those are 40 30 and BF CF.
    Bytes data{0x78,
               0x01,
               0x01,
               static_cast<std::uint8_t>(len),
               static_cast<std::uint8_t>(len >> 8),
               static_cast<std::uint8_t>(~len),
               static_cast<std::uint8_t>(~len >> 8)};
    data.insert(data.end(), raw.begin(), raw.end());
    data.insert(data.end(), 4, 0);
    writeBytes(path, pngFile({{"IHDR", header}, {"IDAT", data}, {"IEND", {}}}));
}

// The level as the messages name it; whatever is neither 'e' nor 'm' gets the name of the hardest
// one.
const char* levelName(char level)
{
    return level == 'e' ? "Легко" : level == 'm' ? "Средне" : "Сложно";
}

// The protected capacity of the folder's picture, and a file just in it or one byte over it.
std::int64_t protectedRoom(char level)
{
    // Bytes of file that fit in the 128 x 128 picture from MakePlanFiles. Another picture or
    // another way of counting room makes these figures wrong, and both the exact and the one-over
    // rows fail.
    return level == 'e' ? 2081 : level == 'm' ? 862 : 253;
}

// Wraps a reason in the warning's common sentence and adds the full stop, so `why` must end
// without one.
std::string coverWarning(const PlanFiles& f, const std::string& why)
{
    return "Изменения в младших битах изображения " + q(f.protectedCover) +
           " будут заметны: " + why + ".";
}

// Serves both blacken() and whiten(), as either picture is over the limit of a quarter.
const char* const flatPicture =
    "больше четверти отсчётов имеют предельные значения или лежат в ровных заливках; используйте "
    "снимок, в котором шум и текстура есть по всей площади";

// A row with the largest file that is still accepted, such as 862 bytes at 'm'. The level is
// captured by value because the row's functions run long after this call has returned.
PlanCase protectedAtCapacity(const char* name, char level)
{
    return {name,
            [level](stego::HidePlan& p, const PlanFiles& f) {
                protectedIn(p, f, level);
                // Parentheses matter here: this makes that many copies of 'x', while braces would
                // make a list of two bytes.
                writeBytes(f.file, Bytes(static_cast<std::size_t>(protectedRoom(level)), 'x'));
            },
            none};
}

// The counterpart of protectedAtCapacity, which together with it pins the limit from both sides:
// at 'h', 253 bytes pass and 254 are refused.
PlanCase protectedOneByteOver(const char* name, char level)
{
    return {name,
            [level](stego::HidePlan& p, const PlanFiles& f) {
                protectedIn(p, f, level);
                writeBytes(f.file, Bytes(static_cast<std::size_t>(protectedRoom(level) + 1), 'x'));
            },
            [level](const PlanFiles& f) {
                // The message gives both numbers, the file's size and the room, and both come from
                // this one figure.
                const std::int64_t room = protectedRoom(level);
                return std::vector<ExpectedRefusal>{
                    {stego::Check::Size, "Файл " + q(f.file) + " (" + std::to_string(room + 1) +
                                             " байт) не помещается в изображение " +
                                             q(f.protectedCover) + " на уровне «" +
                                             levelName(level) + "»: там есть место для " +
                                             std::to_string(room) + " байт."}};
            }};
}

// As protectedAtCapacity, but in the JPEG. jpegIn gets no kind here, because JpegRoom's figures
// hold for planJpeg alone.
PlanCase jpegAtCapacity(const char* name, char level)
{
    return {name,
            [level](stego::HidePlan& p, const PlanFiles& f) {
                jpegIn(p, f, level);
                writeBytes(f.file, Bytes(static_cast<std::size_t>(JpegRoom(level)), 'x'));
            },
            none};
}

// At 'm' the file has 479 bytes, and the message names 479 and the room of 478.
PlanCase jpegOneByteOver(const char* name, char level)
{
    return {name,
            [level](stego::HidePlan& p, const PlanFiles& f) {
                jpegIn(p, f, level);
                writeBytes(f.file, Bytes(static_cast<std::size_t>(JpegRoom(level) + 1), 'x'));
            },
            [level](const PlanFiles& f) {
                const std::int64_t room = JpegRoom(level);
                return std::vector<ExpectedRefusal>{
                    {stego::Check::Size, "Файл " + q(f.file) + " (" + std::to_string(room + 1) +
                                             " байт) не помещается в изображение " +
                                             q(f.protectedJpeg) + " на уровне «" +
                                             levelName(level) + "»: там есть место для " +
                                             std::to_string(room) + " байт."}};
            }};
}

// A JPEG cover that a check warns of, and the same with the warning accepted.
PlanCase jpegWarned(const char* name, const JpegKind& kind, bool accepted,
                    std::function<std::string(const PlanFiles&)> warning)
{
    // The file is a mere 20 bytes, so that size plays no part and the warning is the one thing
    // that decides. `kind` and `warning` are copied into the row's functions, which outlive the
    // arguments.
    return {name,
            [kind, accepted](stego::HidePlan& p, const PlanFiles& f) {
                jpegIn(p, f, 'e', &kind);
                writeBytes(f.file, Bytes(20, 'x'));
                p.acceptCoverWarning = accepted;
            },
            [accepted, warning](const PlanFiles& f) {
                // Once accepted, the warning must vanish from the list altogether, so its text is
                // not even built.
                if (accepted)
                    return std::vector<ExpectedRefusal>{};
                return std::vector<ExpectedRefusal>{{Check::CoverWarning, warning(f)}};
            }};
}

// Begins with the colon because it is joined straight to the sizes in editedExif.
const std::string exifWhy =
    ": так бывает, когда снимок обрезали или уменьшили после съёмки, и правка выдаёт себя при "
    "проверке. Лучше взять нетронутый снимок.";

// The quality of about 60 in the text is that of lowQualityJpeg; the two must be changed together.
std::string lowQuality(const PlanFiles& f)
{
    return "Картинка " + q(f.protectedJpeg) +
           " сжата слишком сильно (качество около 60 из 100, а нужно не ниже 70): при таких "
           "крупных шагах квантования изменения коэффициентов заметны при проверке. Возьмите "
           "снимок, сохранённый с качеством 70 или выше.";
}

// The count is compared as text, with its thousands set apart. The default belongs to smallJpeg;
// tinyJpeg's row passes its own.
std::string fewCoefficients(const PlanFiles& f, const char* count = "8 140")
{
    return "В картинке " + q(f.protectedJpeg) + " всего " + count +
           " ненулевых коэффициентов яркости, а нужно не меньше 10 000: в такой маленькой или "
           "гладкой картинке изменения заметны при проверке. Возьмите снимок побольше или с "
           "текстурой.";
}

// exifJpeg sets a width of 300 and leaves the height at 0, which stands for the picture's own,
// hence 300×256 against 256×256.
std::string editedExif(const PlanFiles& f)
{
    return "Картинка " + q(f.protectedJpeg) +
           " по записи EXIF размером 300×256 точек, а на деле 256×256" + exifWhy;
}

// Differs from planJpeg in quality alone, so the low quality is the one warning it should draw.
const JpegKind lowQualityJpeg{.width = 256, .height = 256, .quality = 60};
// Being smooth leaves 8140 non-zero coefficients, under the 10 000 asked for but still enough to
// hold the 20-byte file, so a warning is all it draws.
const JpegKind smallJpeg{.width = 256, .height = 256, .quality = 90, .smooth = true};
// A quarter of smallJpeg's area and about a quarter of its coefficients, 1995: now even an empty
// file has no room.
const JpegKind tinyJpeg{.width = 128, .height = 128, .quality = 90, .smooth = true};
// `metadata` must be on, since the EXIF segment that carries exifWidth is written with it.
const JpegKind exifJpeg{
    .width = 256, .height = 256, .quality = 90, .metadata = true, .exifWidth = 300};

}  // namespace

// Turns a row's name into letters, digits and underscores: "wave: one byte over" becomes
// "wave__one_byte_over". Two rows whose names differ just in punctuation would end up the same.
std::string TestName(const PlanCase& row)
{
    std::string name = row.name;
    // The cast is needed because std::isalnum is undefined for negative values, which a plain char
    // may hold.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// The output is named but not created, so that the plan passes as it stands; rows that need an
// existing output write one themselves.
PlanFiles MakePlanFiles(const std::string& folder)
{
    PlanFiles f{folder,
                folder + "/letter.txt",
                folder + "/cover.bmp",
                folder + "/stego.bmp",
                folder + "/cover-x.bmp",
                folder + "/photo.jpg"};
    writeBytes(f.file, Bytes(20, 'x'));
    // The rows with files of 44 to 47 bytes depend on this size of 16 x 16.
    writeBytes(f.container, makeBmp(16, 16));
    writeBytes(f.protectedCover, makeBmp(protectedSide, protectedSide));
    writeBytes(f.protectedJpeg, makeJpeg(planJpeg));
    return f;
}

// Bytes of file that fit in the JPEG made from planJpeg: the same kind of fixed figures as
// protectedRoom, for the same two sorts of row.
std::int64_t JpegRoom(char level)
{
    return level == 'e' ? 1312 : level == 'm' ? 478 : 61;
}

// Needs the files from MakePlanFiles to be on disk already, because a row may remove or rewrite
// them.
stego::HidePlan PlanFor(const PlanCase& row, const PlanFiles& files)
{
    stego::HidePlan plan;
    plan.file = files.file;
    plan.container = files.container;
    plan.output = files.output;
    plan.level = 'e';
    plan.cipher = 'c';
    plan.password = "ключ";
    // Runs last, so that what the row sets replaces the defaults above.
    row.change(plan, files);
    return plan;
}

// The rows are built on the first call and live until the program ends, so the reference and
// references to its rows stay valid. They hold functions and not finished plans, as the paths are
// known only once a folder has been chosen.
const std::vector<PlanCase>& PlanCases()
{
    static const std::vector<PlanCase> cases = {
        {"accepted", [](stego::HidePlan&, const PlanFiles&) {}, none},
        {"file exactly at the capacity",
         [](stego::HidePlan&, const PlanFiles& f) { writeBytes(f.file, Bytes(46, 'x')); }, none},
        {"wave: the capacity less its key",
         [](stego::HidePlan& p, const PlanFiles& f) {
             // The same 16 x 16 cover that takes 46 bytes with 'c' takes two fewer with 'w'.
             p.cipher = 'w';
             writeBytes(f.file, Bytes(44, 'x'));
         },
         none},
        {"no output chosen", [](stego::HidePlan& p, const PlanFiles&) { p.output.clear(); },
         [](const PlanFiles&) {
             // With an empty path the missing choice is the whole answer: no complaint about the
             // name's extension comes along.
             return std::vector<ExpectedRefusal>{
                 {Check::Output, "Не выбран файл для стегофайла: нажмите «Сохранить» и выберите, "
                                 "куда его сохранить."}};
         },
         false, false},
        {"unknown cipher", [](stego::HidePlan& p, const PlanFiles&) { p.cipher = 'q'; },
         [](const PlanFiles&) {
             // 'q' is none of the ciphers used in this table. One refusal is expected, with
             // nothing about room, though a file and a cover are there.
             return std::vector<ExpectedRefusal>{
                 {Check::Cipher, "Алгоритм кодирования выбран неверно!"}};
         },
         false, false},
        {"unknown level", [](stego::HidePlan& p, const PlanFiles&) { p.level = 'q'; },
         [](const PlanFiles&) {
             return std::vector<ExpectedRefusal>{{Check::Level, "Стего-алгоритм выбран неверно!"}};
         },
         false, false},
        {"empty password", [](stego::HidePlan& p, const PlanFiles&) { p.password.clear(); },
         [](const PlanFiles&) {
             return std::vector<ExpectedRefusal>{{Check::Password, "Неверный ввод пароля!"}};
         }},
        {"password of eleven characters",
         [](stego::HidePlan& p, const PlanFiles&) { p.password = "абвгдежзийк"; },
         [](const PlanFiles&) {
             // Eleven Cyrillic letters are 22 bytes in UTF-8. The message is the same as for an
             // empty password.
             return std::vector<ExpectedRefusal>{{Check::Password, "Неверный ввод пароля!"}};
         },
         true, false},
        {"file gone", [](stego::HidePlan&, const PlanFiles& f) { std::filesystem::remove(f.file); },
         [](const PlanFiles& f) {
             // A missing file has no size to compare, so no Size refusal is expected beside this
             // one.
             return std::vector<ExpectedRefusal>{
                 {Check::File, "Файл " + q(f.file) + " не найден."}};
         }},
        {"container gone",
         [](stego::HidePlan&, const PlanFiles& f) { std::filesystem::remove(f.container); },
         [](const PlanFiles& f) {
             return std::vector<ExpectedRefusal>{
                 {Check::Container, "Контейнер " + q(f.container) + " не найден."}};
         }},
        {"container not a picture",
         [](stego::HidePlan&, const PlanFiles& f) { writeBytes(f.container, randomBytes(900)); },
         [](const PlanFiles& f) {
             // The file exists but cannot be read as a picture, so its capacity does not come up
             // either.
             return std::vector<ExpectedRefusal>{
                 {Check::Container,
                  "Контейнер " + q(f.container) + " не подходит: это не картинка BMP."}};
         }},
        {"output is the container",
         [](stego::HidePlan& p, const PlanFiles& f) { p.output = f.container; },
         [](const PlanFiles& f) {
             // Two refusals from one mistake: the output is the cover itself, and the cover
             // naturally exists. The path appears twice in the first message because both names
             // are the same.
             return std::vector<ExpectedRefusal>{
                 {Check::SameFile, "Файл " + q(f.container) + " — это тот же файл, что и " +
                                       q(f.container) +
                                       ": результат нельзя записать поверх исходного файла."},
                 {Check::OutputExists,
                  "Файл " + q(f.container) + " уже существует, а замена не разрешена."}};
         },
         true, false},
        {"output exists", [](stego::HidePlan&, const PlanFiles& f) { writeBytes(f.output, {'o'}); },
         [](const PlanFiles& f) {
             return std::vector<ExpectedRefusal>{
                 {Check::OutputExists,
                  "Файл " + q(f.output) + " уже существует, а замена не разрешена."}};
         },
         true, false},
        {"file one byte over the capacity",
         [](stego::HidePlan&, const PlanFiles& f) { writeBytes(f.file, Bytes(47, 'x')); },
         [](const PlanFiles& f) {
             // 47 against the 46 that the row at exact capacity uses, so the two rows together fix
             // the limit.
             return std::vector<ExpectedRefusal>{
                 {Check::Size, "Файл " + q(f.file) + " не помещается в контейнер: " + caesar +
                                   " в нём есть место для 46 байт, а файл занимает 47 байт."}};
         }},
        {"wave: one byte over",
         [](stego::HidePlan& p, const PlanFiles& f) {
             p.cipher = 'w';
             writeBytes(f.file, Bytes(45, 'x'));
         },
         [](const PlanFiles& f) {
             // Spelled out in full, as `caesar` names the other cipher.
             return std::vector<ExpectedRefusal>{
                 {Check::Size, "Файл " + q(f.file) +
                                   " не помещается в контейнер: на уровне «Легко» с шифром "
                                   "«Волновой» в нём есть место для 44 байт, а файл занимает 45 "
                                   "байт."}};
         }},
        {"container too small for anything",
         [](stego::HidePlan&, const PlanFiles& f) { writeBytes(f.container, makeBmp(4, 4)); },
         [](const PlanFiles& f) {
             // The letter still has its 20 bytes, yet the message speaks of an empty file: a cover
             // without any room gets its own text instead of a comparison of sizes.
             return std::vector<ExpectedRefusal>{
                 {Check::Size, "Контейнер " + q(f.container) + " слишком мал: " + caesar +
                                   " в нём нет места даже для пустого файла."}};
         }},
        {"empty file at medium",
         [](stego::HidePlan& p, const PlanFiles& f) {
             // The empty file is refused at this level as a fault of the file, under Check::File,
             // and not as a matter of room.
             p.level = 'm';
             writeBytes(f.file, {});
         },
         [](const PlanFiles& f) {
             return std::vector<ExpectedRefusal>{
                 {Check::File, "Файл " + q(f.file) +
                                   " пуст.\nНа уровне «Средне» не бывает пустого файла: место "
                                   "байтов на этом уровне зависит от их числа."}};
         }},
        // Several at once: every one is told, in the order the run meets them.
        {"password, file and output together",
         [](stego::HidePlan& p, const PlanFiles& f) {
             p.password.clear();
             std::filesystem::remove(f.file);
             writeBytes(f.output, {'o'});
         },
         [](const PlanFiles& f) {
             // With the file gone there is no Size entry, but the output is still looked at: a
             // missing file must not hide the refusals after it.
             return std::vector<ExpectedRefusal>{
                 {Check::Password, "Неверный ввод пароля!"},
                 {Check::File, "Файл " + q(f.file) + " не найден."},
                 {Check::OutputExists,
                  "Файл " + q(f.output) + " уже существует, а замена не разрешена."}};
         },
         true, false},
        {"output named for another format",
         [](stego::HidePlan& p, const PlanFiles& f) { p.output = f.folder + "/stego.png"; },
         [](const PlanFiles& f) {
             // The cover is a BMP and so will the result be; the extension is judged against that.
             return std::vector<ExpectedRefusal>{
                 {Check::OutputName, "Имя выходного файла " + q(f.folder + "/stego.png") +
                                         " говорит, что это картинка PNG, а получится картинка "
                                         "BMP: программы, которые его откроют, примут его не за "
                                         "то. Назовите его с расширением .bmp."}};
         },
         true, false},
        // The protected cipher: its capacity counts the picture's samples, at every level.
        {"protected", [](stego::HidePlan& p, const PlanFiles& f) { protectedIn(p, f); }, none},
        protectedAtCapacity("protected at e: exactly the capacity", 'e'),
        protectedOneByteOver("protected at e: one byte over", 'e'),
        protectedAtCapacity("protected at m: exactly the capacity", 'm'),
        protectedOneByteOver("protected at m: one byte over", 'm'),
        protectedAtCapacity("protected at h: exactly the capacity", 'h'),
        protectedOneByteOver("protected at h: one byte over", 'h'),
        {"protected: a cover whose changes would show",
         [](stego::HidePlan& p, const PlanFiles& f) {
             // The 20-byte letter still fits in what is left of the picture, so the warning stands
             // alone.
             protectedIn(p, f);
             blacken(f.protectedCover);
         },
         [](const PlanFiles& f) {
             return std::vector<ExpectedRefusal>{
                 {Check::CoverWarning, coverWarning(f, flatPicture)}};
         }},
        {"protected: such a cover, the warning accepted",
         [](stego::HidePlan& p, const PlanFiles& f) {
             protectedIn(p, f);
             blacken(f.protectedCover);
             // Same picture as in the row before; this flag is the one difference, and the warning
             // is gone.
             p.acceptCoverWarning = true;
         },
         none},
        // A picture saved from a JPEG: what to use instead is the JPEG itself.
        {"protected: a picture once a JPEG",
         [](stego::HidePlan& p, const PlanFiles& f) {
             protectedIn(p, f);
             writeBytes(f.protectedCover, jpegOnceBmp(protectedSide, protectedSide));
         },
         [](const PlanFiles& f) {
             // The cover is a BMP by name and format, so its history as a JPEG can be told from
             // the samples alone.
             return std::vector<ExpectedRefusal>{
                 {Check::CoverWarning,
                  coverWarning(f, "картинка была распакована из JPEG (в ней видна сетка блоков "
                                  "8×8 со следами квантования), и любое изменение её точек "
                                  "нарушит эти следы; используйте саму картинку JPEG, из которой "
                                  "она получена")}};
         }},
        {"protected: a picture once a JPEG, the warning accepted",
         [](stego::HidePlan& p, const PlanFiles& f) {
             protectedIn(p, f);
             writeBytes(f.protectedCover, jpegOnceBmp(protectedSide, protectedSide));
             p.acceptCoverWarning = true;
         },
         none},
        // No sample may change: the refusal comes before the warning, which no answer to could
        // make room.
        {"protected: a cover none of whose samples may change",
         [](stego::HidePlan& p, const PlanFiles& f) {
             protectedIn(p, f);
             whiten(f.protectedCover);
         },
         [](const PlanFiles& f) {
             // Size first, then the warning. The Size text blames samples that may not change,
             // unlike the one for a picture that is merely too small.
             return std::vector<ExpectedRefusal>{
                 {Check::Size, "Изображение " + q(f.protectedCover) +
                                   " не подходит: слишком многие его отсчёты нельзя менять "
                                   "(ровные заливки или значения на краях диапазона), и на уровне "
                                   "«Легко» в нём нет места даже для пустого файла; возьмите "
                                   "снимок с шумом и текстурой по всей площади."},
                 {Check::CoverWarning, coverWarning(f, flatPicture)}};
         }},
        {"protected: a cover too small for the salt and the header",
         [](stego::HidePlan& p, const PlanFiles& f) {
             protectedIn(p, f);
             // 40 x 40 has 4800 samples, and they are textured, so no CoverWarning is expected
             // beside the refusal.
             writeBytes(f.protectedCover, makeBmp(40, 40));
         },
         [](const PlanFiles& f) {
             return std::vector<ExpectedRefusal>{
                 {Check::Size, "Изображение " + q(f.protectedCover) +
                                   " слишком мало, чтобы спрятать в нём файл на уровне «Легко»."}};
         }},
        // Damage that only decoding finds is the cover's fault, not a warning to accept.
        {"protected: a PNG whose rows cannot be decoded",
         [](stego::HidePlan& p, const PlanFiles& f) {
             protectedIn(p, f);
             writeDamagedPng(f.protectedCover);
             // The damaged PNG lies under the cover's .bmp name, yet it is told as a PNG: the
             // contents decide. The output must be named .png, or a refusal of its name would join
             // the list.
             p.output = f.folder + "/stego.png";
         },
         [](const PlanFiles& f) {
             return std::vector<ExpectedRefusal>{
                 {Check::Container, "Картинка " + q(f.protectedCover) +
                                        " повреждена: её точки не читаются (неизвестный фильтр "
                                        "строки 7)."}};
         }},
        // A stego file of the first format keeps its marker whatever is hidden in it after.
        {"protected: a first-format stego file as the cover",
         [](stego::HidePlan& p, const PlanFiles& f) {
             protectedIn(p, f);
             Bytes marked = makeBmp(protectedSide, protectedSide);
             // Bytes 6 to 9 of a BMP are its reserved fields, so the marked file is still a sound
             // picture.
             std::copy_n("STEG", 4, marked.begin() + 6);
             writeBytes(f.protectedCover, marked);
         },
         [](const PlanFiles& f) {
             return std::vector<ExpectedRefusal>{
                 {Check::Container, "В изображении " + q(f.protectedCover) +
                                        " уже спрятан файл; прятать в одно изображение дважды "
                                        "нельзя, возьмите исходное изображение."}};
         }},
        {"protected: output named for another format",
         [](stego::HidePlan& p, const PlanFiles& f) {
             protectedIn(p, f);
             // An extension of another medium altogether, a sound, is refused in the same way as
             // one of another picture format.
             p.output = f.folder + "/stego.wav";
         },
         [](const PlanFiles& f) {
             return std::vector<ExpectedRefusal>{
                 {Check::OutputName, "Имя выходного файла " + q(f.folder + "/stego.wav") +
                                         " говорит, что это звук WAV, а получится картинка BMP: "
                                         "программы, которые его откроют, примут его не за то. "
                                         "Назовите его с расширением .bmp."}};
         },
         true, false},
        // JPEG: the capacity counts the non-zero AC coefficients of luminance.
        {"jpeg", [](stego::HidePlan& p, const PlanFiles& f) { jpegIn(p, f); }, none},
        jpegAtCapacity("jpeg at e: exactly the capacity", 'e'),
        jpegOneByteOver("jpeg at e: one byte over", 'e'),
        jpegAtCapacity("jpeg at m: exactly the capacity", 'm'),
        jpegOneByteOver("jpeg at m: one byte over", 'm'),
        jpegAtCapacity("jpeg at h: exactly the capacity", 'h'),
        jpegOneByteOver("jpeg at h: one byte over", 'h'),
        jpegWarned("jpeg: quality below 70", lowQualityJpeg, false, lowQuality),
        jpegWarned("jpeg: quality below 70, accepted", lowQualityJpeg, true, lowQuality),
        jpegWarned("jpeg: too few coefficients", smallJpeg, false,
                   [](const PlanFiles& f) { return fewCoefficients(f); }),
        jpegWarned("jpeg: too few coefficients, accepted", smallJpeg, true,
                   [](const PlanFiles& f) { return fewCoefficients(f); }),
        // Every element may change, but the cap counts the few non-zero ones.
        {"jpeg: too few coefficients for even an empty file",
         [](stego::HidePlan& p, const PlanFiles& f) { jpegIn(p, f, 'e', &tinyJpeg); },
         [](const PlanFiles& f) {
             // Both refusals are expected, the lack of room before the warning, as for the white
             // picture.
             return std::vector<ExpectedRefusal>{
                 {Check::Size, "Изображение " + q(f.protectedJpeg) +
                                   " слишком мало, чтобы спрятать в нём файл на уровне «Легко»."},
                 {Check::CoverWarning, fewCoefficients(f, "1 995")}};
         }},
        jpegWarned("jpeg: EXIF of another size", exifJpeg, false, editedExif),
        jpegWarned("jpeg: EXIF of another size, accepted", exifJpeg, true, editedExif),
        {"jpeg: output named .jpeg",
         [](stego::HidePlan& p, const PlanFiles& f) {
             jpegIn(p, f);
             // Set after jpegIn, which would otherwise put back its own .jpg name. Both spellings
             // of the extension are accepted.
             p.output = f.folder + "/stego.jpeg";
         },
         none, true, false},
        {"jpeg: output named .png",
         [](stego::HidePlan& p, const PlanFiles& f) {
             jpegIn(p, f);
             p.output = f.folder + "/stego.png";
         },
         [](const PlanFiles& f) {
             // Although .jpeg would pass too, the advice names .jpg.
             return std::vector<ExpectedRefusal>{
                 {Check::OutputName, "Имя выходного файла " + q(f.folder + "/stego.png") +
                                         " говорит, что это картинка PNG, а получится картинка "
                                         "JPEG: программы, которые его откроют, примут его не за "
                                         "то. Назовите его с расширением .jpg."}};
         },
         true, false},
        {"jpeg: a picture cut in its scan",
         [](stego::HidePlan& p, const PlanFiles& f) {
             jpegIn(p, f);
             // jpegIn wrote nothing here, so the same picture is made again and its second half
             // dropped: the headers stay whole and the data breaks off in the scan.
             Bytes cut = makeJpeg(planJpeg);
             cut.resize(cut.size() / 2);
             writeBytes(f.protectedJpeg, cut);
         },
         [](const PlanFiles& f) {
             return std::vector<ExpectedRefusal>{
                 {Check::Container, "Картинка " + q(f.protectedJpeg) +
                                        " обрезана: её данные обрываются, не дойдя до конца."}};
         }},
        {"protected: a password too long",
         [](stego::HidePlan& p, const PlanFiles& f) {
             protectedIn(p, f);
             // 1025 characters of one byte each, so the length is the same whether characters or
             // bytes are counted. The refusal reads as it does for the other ciphers.
             p.password = std::string(1025, 'k');
         },
         [](const PlanFiles&) {
             return std::vector<ExpectedRefusal>{{Check::Password, "Неверный ввод пароля!"}};
         },
         true, false},
    };
    return cases;
}

}  // namespace zeftest
