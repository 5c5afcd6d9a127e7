/*
 * Holds the refusal table and the three steps that turn a row into something a test can run.
 * MakePlanFiles writes a good letter and a good picture, PlanFor fills in an acceptable plan and
 * lets the row spoil it, and the row's expected function builds the refusals from the same paths.
 * The files must be written before PlanFor runs, because a row may delete or overwrite them on
 * disk. Messages are whole texts with paths and byte counts in them, so the sizes written here and
 * the numbers in the words have to change together.
 */
#include "support/PlanCases.h"

#include "support/TestFiles.h"

#include <cctype>
#include <filesystem>

namespace zeftest {

namespace {

using stego::Check;

// The level and cipher as the size messages name them. It fits only rows that keep PlanFor's level
// 'e' and cipher 'c'; a row with another cipher has to spell out its own words.
const char* const caesar = "на уровне «Легко» с шифром «Цезарь»";

std::string q(const std::string& path)
{
    return "«" + path + "»";
}

std::vector<ExpectedRefusal> none(const PlanFiles&)
{
    // An empty list means that the plan is accepted.
    return {};
}

}  // namespace

std::string TestName(const PlanCase& row)
{
    // Every byte that is not a letter or digit becomes its own underscore, so "wave: one byte
    // over" gives "wave__one_byte_over". Rows must still differ after this replacement if their
    // test names are to stay distinct. The cast is needed because isalnum is undefined for
    // negative char values.
    std::string name = row.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

PlanFiles MakePlanFiles(const std::string& folder)
{
    // The output is only named here, not created; a row that needs it to exist writes it itself.
    PlanFiles f{folder, folder + "/letter.txt", folder + "/cover.bmp", folder + "/stego.bmp"};
    writeBytes(f.file, Bytes(20, 'x'));
    writeBytes(f.container, makeBmp(16, 16));
    return f;
}

stego::HidePlan PlanFor(const PlanCase& row, const PlanFiles& files)
{
    stego::HidePlan plan;
    plan.file = files.file;
    plan.container = files.container;
    plan.output = files.output;
    plan.level = 'e';
    plan.cipher = 'c';
    plan.password = "ключ";
    // The row goes last so that it can override any of the defaults above. It may also change the
    // files on disk, so building a plan has effects beyond the returned value, and each row needs
    // freshly made files.
    row.change(plan, files);
    return plan;
}

const std::vector<PlanCase>& PlanCases()
{
    // Built on the first call and kept until the program ends, so references to the rows stay
    // valid. A row that leaves out the two flags gets true for both.
    static const std::vector<PlanCase> cases = {
        {"accepted", [](stego::HidePlan&, const PlanFiles&) {}, none},
        {"file exactly at the capacity",
         [](stego::HidePlan&, const PlanFiles& f) { writeBytes(f.file, Bytes(46, 'x')); }, none},
        {"wave: the capacity less its key",
         [](stego::HidePlan& p, const PlanFiles& f) {
             p.cipher = 'w';
             // The wave cipher leaves 44 bytes, two fewer than the 46 of the row above, so this is
             // its largest file that still fits.
             writeBytes(f.file, Bytes(44, 'x'));
         },
         none},
        {"no output chosen", [](stego::HidePlan& p, const PlanFiles&) { p.output.clear(); },
         [](const PlanFiles&) {
             // Both flags are false on this row, so it is left to the callers that can pass such a
             // plan directly.
             return std::vector<ExpectedRefusal>{
                 {Check::Output, "Не выбран файл для стегофайла: нажмите «Сохранить» и выберите, "
                                 "куда его сохранить."}};
         },
         false, false},
        {"unknown cipher", [](stego::HidePlan& p, const PlanFiles&) { p.cipher = 'q'; },
         [](const PlanFiles&) {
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
             // The same words as for an empty password: one message covers both ends of the
             // allowed length.
             return std::vector<ExpectedRefusal>{{Check::Password, "Неверный ввод пароля!"}};
         },
         true, false},
        {"file gone", [](stego::HidePlan&, const PlanFiles& f) { std::filesystem::remove(f.file); },
         [](const PlanFiles& f) {
             // Only the missing file is reported; no size refusal follows, as there is no size to
             // compare.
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
             // The 900 bytes are more than the 822 of the good picture, so the refusal concerns
             // the content and not a short file. The default seed makes them the same in each run.
             return std::vector<ExpectedRefusal>{
                 {Check::Container,
                  "Контейнер " + q(f.container) + " не подходит: это не картинка BMP."}};
         }},
        {"output is the container",
         [](stego::HidePlan& p, const PlanFiles& f) { p.output = f.container; },
         [](const PlanFiles& f) {
             // One mistake brings two refusals: the output is the container, and as the container
             // is on disk, the output also exists already. Both sides of the first message
             // therefore show the same path.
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
             // The 46 follows from the 16 x 16 picture and the 47 from the file this row writes;
             // changing either means changing the words too.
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
             // Written out in full because the shared phrase names the other cipher.
             return std::vector<ExpectedRefusal>{
                 {Check::Size, "Файл " + q(f.file) +
                                   " не помещается в контейнер: на уровне «Легко» с шифром "
                                   "«Волновой» в нём есть место для 44 байт, а файл занимает 45 "
                                   "байт."}};
         }},
        {"container too small for anything",
         [](stego::HidePlan&, const PlanFiles& f) { writeBytes(f.container, makeBmp(4, 4)); },
         [](const PlanFiles& f) {
             // A 4 x 4 picture has only 48 pixel bytes. The check is still Size, but the message
             // blames the container instead of comparing it with the 20-byte letter.
             return std::vector<ExpectedRefusal>{
                 {Check::Size, "Контейнер " + q(f.container) + " слишком мал: " + caesar +
                                   " в нём нет места даже для пустого файла."}};
         }},
        {"empty file at medium",
         [](stego::HidePlan& p, const PlanFiles& f) {
             p.level = 'm';
             writeBytes(f.file, {});
         },
         [](const PlanFiles& f) {
             // Reported under File, not Size: the fault lies in the file being empty at this
             // level, whatever the container holds.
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
             // The order of this list is part of what is expected. The container is left good, and
             // with the file gone no size refusal joins the three.
             return std::vector<ExpectedRefusal>{
                 {Check::Password, "Неверный ввод пароля!"},
                 {Check::File, "Файл " + q(f.file) + " не найден."},
                 {Check::OutputExists,
                  "Файл " + q(f.output) + " уже существует, а замена не разрешена."}};
         },
         true, false},
    };
    return cases;
}

}  // namespace zeftest
