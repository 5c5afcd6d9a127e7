#include "carrier/JpegLayout.h"

#include "core/Errors.h"

#include <algorithm>
#include <optional>

namespace carrier {

const std::array<std::uint8_t, 64> kJpegNatural{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

constexpr std::uint8_t SOI = 0xD8, EOI = 0xD9, SOS = 0xDA, DHT = 0xC4, DRI = 0xDD, DNL = 0xDC;
const std::string unsupportedKinds =
    " ЗЭФ прячет только в картинки JPEG с кодами Хаффмана (обычные и прогрессивные), 8 бит на "
    "отсчёт, серые или цветные (YCbCr).";

std::string hex(std::uint8_t marker)
{
    const char* digits = "0123456789ABCDEF";
    return std::string("0xFF") + digits[marker >> 4] + digits[marker & 15];
}

// The file's bytes through a window, so that a walk over its segments reads each byte once.
class Bytes {
public:
    Bytes(const JpegReader& read, std::int64_t size, const std::string& path)
        : read_(read), size_(size), path_(path)
    {
    }
    std::int64_t size() const { return size_; }
    // The byte at `at`, which must lie in the file.
    std::uint8_t at(std::int64_t at)
    {
        if (at < start_ || at >= start_ + static_cast<std::int64_t>(length_))
            fill(at);
        return window_[static_cast<std::size_t>(at - start_)];
    }
    std::uint32_t be16(std::int64_t pos) { return std::uint32_t{at(pos)} << 8 | at(pos + 1); }
    // Where the next 0xFF at or after `from` stands; size() when there is none.
    std::int64_t nextFF(std::int64_t from)
    {
        while (from < size_) {
            at(from);
            const std::uint8_t* begin = window_.data() + (from - start_);
            const std::uint8_t* end = window_.data() + length_;
            const std::uint8_t* ff = std::find(begin, end, std::uint8_t{0xFF});
            if (ff != end)
                return start_ + (ff - window_.data());
            from = start_ + static_cast<std::int64_t>(length_);
        }
        return size_;
    }

private:
    void fill(std::int64_t at)
    {
        start_ = at;
        length_ = read_(at, window_.data(), window_.size());
        if (length_ == 0)  // the file became shorter while it was read
            throw zef::Refusal("Картинка «" + path_ + "» обрезана.");
    }
    const JpegReader& read_;
    std::int64_t size_;
    const std::string& path_;
    std::array<std::uint8_t, 64 * 1024> window_{};
    std::int64_t start_ = 0;
    std::size_t length_ = 0;
};

class LayoutReader {
public:
    LayoutReader(const JpegReader& read, std::int64_t size, const std::string& path)
        : bytes_(read, size, path), path_(path)
    {
        layout_.fileSize = size;
    }
    JpegLayout read();

private:
    [[noreturn]] void refuse(const std::string& reason) const
    {
        throw zef::Refusal("Картинка «" + path_ + "» " + reason);
    }
    [[noreturn]] void damaged(const std::string& what) const { refuse("повреждена: " + what); }
    [[noreturn]] void unsupported(const std::string& what) const
    {
        refuse(what + "." + unsupportedKinds);
    }
    std::string where(std::int64_t at) const { return " (байт " + std::to_string(at) + ")"; }

    void segment(std::int64_t at, std::int64_t markerAt, std::uint8_t marker);
    void refuseKind(std::uint8_t marker) const;
    void frame(std::int64_t at, std::uint32_t length);
    void frameGeometry();
    void huffman(std::int64_t at, std::uint32_t length);
    void restart(std::int64_t at, std::uint32_t length);
    void scan(std::int64_t at, std::uint32_t length);
    void scanTables(JpegScan& scan, const std::vector<int>& dcIds, const std::vector<int>& acIds);
    void checkScan(const JpegScan& scan, std::int64_t at) const;
    void checkOrder(const JpegScan& scan);
    std::int64_t scanDataEnd(std::int64_t from);
    void checkDataSize(const JpegScan& scan) const;
    void finish();

    Bytes bytes_;
    std::string path_;
    JpegLayout layout_;
    bool haveFrame_ = false;
    std::array<std::array<int, 4>, 2> current_{{{-1, -1, -1, -1}, {-1, -1, -1, -1}}};
    std::uint32_t restartInterval_ = 0;
    std::array<bool, 4> dcCoded_{};  // per component: a scan with its DC has come
    std::int64_t pos_ = 0;
    bool ended_ = false;
};

JpegLayout LayoutReader::read()
{
    if (bytes_.size() < 4 || bytes_.at(0) != 0xFF || bytes_.at(1) != SOI || bytes_.at(2) != 0xFF)
        throw zef::Refusal("Файл «" + path_ + "» не является картинкой JPEG.");
    layout_.segments.push_back({SOI, 0, 2});
    pos_ = 2;
    while (!ended_) {
        if (layout_.segments.size() > kJpegMaxSegments)
            refuse("состоит из слишком многих частей (больше " + std::to_string(kJpegMaxSegments) +
                   " маркеров): так картинки не сохраняют.");
        if (pos_ >= bytes_.size())
            refuse("обрезана: в ней нет конца (маркера EOI).");
        if (bytes_.at(pos_) != 0xFF)
            damaged("посторонние байты между её частями" + where(pos_) + ".");
        std::int64_t markerAt = pos_;
        while (markerAt < bytes_.size() && bytes_.at(markerAt) == 0xFF)
            ++markerAt;
        if (markerAt >= bytes_.size())
            refuse("обрезана: в ней нет конца (маркера EOI).");
        segment(pos_, markerAt - 1, bytes_.at(markerAt));
    }
    finish();
    return std::move(layout_);
}

// `at` is where the segment's fill bytes start, `markerAt` its 0xFF; `marker` follows that.
void LayoutReader::segment(std::int64_t at, std::int64_t markerAt, std::uint8_t marker)
{
    if (marker == EOI) {
        layout_.segments.push_back({marker, at, markerAt + 2 - at});
        layout_.end = markerAt + 2;
        ended_ = true;
        return;
    }
    if (marker == 0x00 || marker == SOI || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
        damaged("маркер " + hex(marker) + " не на своём месте" + where(markerAt) + ".");
    refuseKind(marker);
    if (markerAt + 4 > bytes_.size())
        refuse("обрезана" + where(markerAt) + ".");
    const std::uint32_t length = bytes_.be16(markerAt + 2);
    const std::int64_t contentAt = markerAt + 4;
    if (length < 2 || markerAt + 2 + length > bytes_.size())
        refuse("обрезана или повреждена: часть с маркером " + hex(marker) + where(markerAt) +
               " длиннее файла.");
    layout_.segments.push_back({marker, at, contentAt + length - 2 - at});
    pos_ = contentAt + length - 2;
    switch (marker) {
    case 0xC0:
    case 0xC1:
    case 0xC2:
        frame(contentAt, length - 2);
        break;
    case DHT:
        huffman(contentAt, length - 2);
        break;
    case DRI:
        restart(contentAt, length - 2);
        break;
    case SOS:
        scan(contentAt, length - 2);
        break;
    case DNL:
        unsupported("записывает свою высоту после данных (маркер DNL)");
    default:
        break;
    }
}

void LayoutReader::refuseKind(std::uint8_t marker) const
{
    // Once a Huffman frame is read, another frame's marker is no kind of picture but damage: a
    // byte of the scans' data that lost its stuffing.
    const bool frameKind = (marker >= 0xC3 && marker <= 0xCF && marker != DHT) || marker == 0xDE ||
                           marker == 0xDF || marker == 0xF7 || marker == 0xF8;
    if (haveFrame_ && frameKind)
        damaged("маркер " + hex(marker) + " не на своём месте.");
    switch (marker) {
    case 0xC3:
        unsupported("сжата без потерь (lossless JPEG)");
    case 0xC5:
    case 0xC6:
    case 0xC7:
    case 0xDE:
    case 0xDF:
        unsupported("записана иерархически (hierarchical JPEG)");
    case 0xC9:
    case 0xCA:
    case 0xCB:
    case 0xCD:
    case 0xCE:
    case 0xCF:
    case 0xCC:
        unsupported("сжата арифметическим кодированием, а не кодами Хаффмана");
    case 0xC8:
    case 0xF7:
    case 0xF8:
        unsupported("записана в расширении JPEG (JPEG-LS или подобном)");
    default:
        break;
    }
}

void LayoutReader::frame(std::int64_t at, std::uint32_t length)
{
    if (haveFrame_)
        unsupported("содержит несколько кадров");
    haveFrame_ = true;
    JpegFrame& f = layout_.frame;
    f.marker = layout_.segments.back().marker;
    if (length < 6)
        damaged("её заголовок кадра (SOF) неверен.");
    f.precision = bytes_.at(at);
    f.height = bytes_.be16(at + 1);
    f.width = bytes_.be16(at + 3);
    const int count = bytes_.at(at + 5);
    if (f.precision != 8)
        unsupported("записана с " + std::to_string(f.precision) + " битами на отсчёт");
    if (count == 4)
        unsupported("записана в цветах печати (CMYK или YCCK)");
    if (count != 1 && count != 3)
        unsupported("состоит из " + std::to_string(count) + " цветовых составляющих");
    if (length != 6 + 3u * static_cast<std::uint32_t>(count))
        damaged("её заголовок кадра (SOF) неверной длины.");
    if (f.height == 0)
        unsupported("записывает свою высоту после данных (высота 0 в заголовке)");
    if (f.width == 0)
        damaged("её ширина 0 точек.");
    for (int c = 0; c < count; ++c) {
        const std::int64_t p = at + 6 + 3 * c;
        JpegFrameComponent component;
        component.id = bytes_.at(p);
        component.h = bytes_.at(p + 1) >> 4;
        component.v = bytes_.at(p + 1) & 15;
        component.quantTable = bytes_.at(p + 2);
        if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4 ||
            component.quantTable > 3)
            damaged("её заголовок кадра (SOF) неверен.");
        for (const JpegFrameComponent& other : f.components)
            if (other.id == component.id)
                damaged("у двух цветовых составляющих один номер.");
        f.components.push_back(component);
    }
    frameGeometry();
}

void LayoutReader::frameGeometry()
{
    JpegFrame& f = layout_.frame;
    for (const JpegFrameComponent& c : f.components) {
        f.hMax = std::max(f.hMax, c.h);
        f.vMax = std::max(f.vMax, c.v);
    }
    const auto ceilDiv = [](std::uint64_t a, std::uint64_t b) {
        return static_cast<std::uint32_t>((a + b - 1) / b);
    };
    f.mcusAcross = ceilDiv(f.width, 8u * static_cast<std::uint32_t>(f.hMax));
    f.mcusDown = ceilDiv(f.height, 8u * static_cast<std::uint32_t>(f.vMax));
    for (JpegFrameComponent& c : f.components) {
        c.blocksAcross = ceilDiv(std::uint64_t{f.width} * static_cast<std::uint64_t>(c.h),
                                 8u * static_cast<std::uint64_t>(f.hMax));
        c.blocksDown = ceilDiv(std::uint64_t{f.height} * static_cast<std::uint64_t>(c.v),
                               8u * static_cast<std::uint64_t>(f.vMax));
        c.codedAcross = f.mcusAcross * static_cast<std::uint32_t>(c.h);
        c.codedDown = f.mcusDown * static_cast<std::uint32_t>(c.v);
    }
    const std::uint64_t bytes = JpegCoefficientBytes(f);
    if (bytes > kJpegMaxCoefficientBytes)
        refuse("слишком велика: " + std::to_string(f.width) + "×" + std::to_string(f.height) +
               " точек потребовали бы " + std::to_string(bytes >> 20) +
               " МБ памяти, а ЗЭФ берёт на картинку не больше " +
               std::to_string(kJpegMaxCoefficientBytes >> 20) + " МБ.");
}

void LayoutReader::huffman(std::int64_t at, std::uint32_t length)
{
    const std::int64_t end = at + length;
    while (at < end) {
        if (end - at < 17)
            damaged("её таблица Хаффмана (DHT) неверной длины.");
        const int tableClass = bytes_.at(at) >> 4;
        const int id = bytes_.at(at) & 15;
        if (tableClass > 1 || id > 3)
            damaged("её таблица Хаффмана (DHT) неверна.");
        JpegHuffmanTable table;
        std::size_t total = 0;
        for (int i = 0; i < 16; ++i)
            total += table.counts[i] = bytes_.at(at + 1 + i);
        at += 17;
        if (total > 256 || end - at < static_cast<std::int64_t>(total))
            damaged("её таблица Хаффмана (DHT) неверной длины.");
        for (std::size_t i = 0; i < total; ++i)
            table.symbols.push_back(bytes_.at(at++));
        current_[tableClass][id] = static_cast<int>(layout_.tables.size());
        layout_.tables.push_back(std::move(table));
    }
}

void LayoutReader::restart(std::int64_t at, std::uint32_t length)
{
    if (length != 2)
        damaged("её интервал перезапуска (DRI) неверной длины.");
    restartInterval_ = bytes_.be16(at);
}

void LayoutReader::scan(std::int64_t at, std::uint32_t length)
{
    if (!haveFrame_)
        damaged("её данные (SOS) стоят перед заголовком кадра.");
    if (layout_.scans.size() >= kJpegMaxScans)
        refuse("состоит из слишком многих проходов (больше " + std::to_string(kJpegMaxScans) +
               "): так картинки не сохраняют.");
    const JpegFrame& f = layout_.frame;
    const std::uint32_t count = length == 0 ? 0 : bytes_.at(at);
    if (count < 1 || count > 4 || length != 4 + 2 * count)
        damaged("заголовок её прохода (SOS) неверен" + where(at) + ".");
    JpegScan s;
    s.segment = layout_.segments.size() - 1;
    std::vector<int> dcIds, acIds;
    for (std::uint32_t i = 0; i < count; ++i) {
        const int id = bytes_.at(at + 1 + 2 * i);
        const auto c = std::find_if(f.components.begin(), f.components.end(),
                                    [id](const JpegFrameComponent& x) { return x.id == id; });
        const int index = static_cast<int>(c - f.components.begin());
        if (c == f.components.end() || (!s.components.empty() && index <= s.components.back()))
            damaged("проход (SOS) называет не те цветовые составляющие" + where(at) + ".");
        s.components.push_back(index);
        dcIds.push_back(bytes_.at(at + 2 + 2 * i) >> 4);
        acIds.push_back(bytes_.at(at + 2 + 2 * i) & 15);
    }
    const std::int64_t p = at + 1 + 2 * count;
    s.ss = bytes_.at(p);
    s.se = bytes_.at(p + 1);
    s.ah = bytes_.at(p + 2) >> 4;
    s.al = bytes_.at(p + 2) & 15;
    s.restartInterval = restartInterval_;
    checkScan(s, at);
    checkOrder(s);
    scanTables(s, dcIds, acIds);
    s.dataAt = at + length;
    s.dataEnd = scanDataEnd(s.dataAt);
    JpegSegment& segment = layout_.segments.back();
    segment.size = s.dataEnd - segment.at;
    pos_ = s.dataEnd;
    checkDataSize(s);
    layout_.scans.push_back(std::move(s));
}

void LayoutReader::checkScan(const JpegScan& s, std::int64_t at) const
{
    const bool progressive = layout_.frame.progressive();
    bool valid = s.ss <= s.se && s.se <= 63 && s.ah <= 13 && s.al <= 13;
    if (!progressive)
        valid = valid && s.ss == 0 && s.se == 63 && s.ah == 0 && s.al == 0;
    else
        valid = valid && (s.ss == 0 ? s.se == 0 : s.components.size() == 1) &&
                (s.ah == 0 || s.ah == s.al + 1);
    if (!valid)
        damaged("параметры её прохода (SOS) неверны" + where(at) + ".");
    if (s.components.size() > 1) {
        int blocks = 0;
        for (const int c : s.components)
            blocks += layout_.frame.components[c].h * layout_.frame.components[c].v;
        if (blocks > 10)
            damaged("её проход (SOS) собирает в MCU больше 10 блоков" + where(at) + ".");
    }
}

// Each component's DC comes first: the standard asks it of progressive pictures, and the DC
// scan's data bounds the component's blocks (see checkDataSize) before memory is taken for them.
void LayoutReader::checkOrder(const JpegScan& s)
{
    for (const int c : s.components) {
        if (s.ss > 0 && !dcCoded_[c])
            damaged("её прогрессивные проходы идут не по порядку.");
        dcCoded_[c] = dcCoded_[c] || (s.ss == 0 && s.ah == 0);
    }
}

void LayoutReader::scanTables(JpegScan& s, const std::vector<int>& dcIds,
                              const std::vector<int>& acIds)
{
    const bool needDc = s.ss == 0 && s.ah == 0;
    const bool needAc = s.se > 0;
    for (std::size_t i = 0; i < s.components.size(); ++i) {
        const int dc = needDc ? (dcIds[i] < 4 ? current_[0][dcIds[i]] : -1) : -1;
        const int ac = needAc ? (acIds[i] < 4 ? current_[1][acIds[i]] : -1) : -1;
        if ((needDc && dc < 0) || (needAc && ac < 0))
            unsupported("не содержит таблицы Хаффмана, которой закодирован её проход (такие "
                        "кадры пишут видеокамеры, полагаясь на стандартные таблицы)");
        s.dcTables.push_back(dc);
        s.acTables.push_back(ac);
    }
}

// Entropy-coded data ends at the first marker other than a restart marker; a 0xFF in the data
// is followed by a stuffed zero.
std::int64_t LayoutReader::scanDataEnd(std::int64_t from)
{
    for (std::int64_t at = bytes_.nextFF(from); at < bytes_.size(); at = bytes_.nextFF(at)) {
        std::int64_t next = at + 1;
        while (next < bytes_.size() && bytes_.at(next) == 0xFF)
            ++next;
        if (next >= bytes_.size())
            break;
        const std::uint8_t b = bytes_.at(next);
        if (b != 0x00 && (b < 0xD0 || b > 0xD7))
            return at;
        at = next + 1;
    }
    refuse("обрезана: её данные обрываются, не дойдя до конца.");
}

// Every block of a sequential scan costs two bits at least (its DC and its end), and every block
// of a progressive DC scan one: a frame that claims more blocks than its data can hold lies about
// its size, and is refused before memory is taken for it.
void LayoutReader::checkDataSize(const JpegScan& s) const
{
    if (s.ss != 0 || s.ah != 0)
        return;
    const JpegFrame& f = layout_.frame;
    std::uint64_t blocks = 0;
    if (s.components.size() == 1) {
        const JpegFrameComponent& c = f.components[s.components[0]];
        blocks = std::uint64_t{c.blocksAcross} * c.blocksDown;
    } else {
        for (const int i : s.components)
            blocks += std::uint64_t{f.mcusAcross} * f.mcusDown *
                      static_cast<std::uint64_t>(f.components[i].h * f.components[i].v);
    }
    const std::uint64_t bitsPerBlock = s.se > 0 ? 2 : 1;
    const std::uint64_t bits = static_cast<std::uint64_t>(s.dataEnd - s.dataAt) * 8;
    if (bits < blocks * bitsPerBlock)
        refuse("повреждена или обрезана: её данных (" + std::to_string(s.dataEnd - s.dataAt) +
               " байт) мало для картинки " + std::to_string(f.width) + "×" +
               std::to_string(f.height) + " точек, как заявляет её заголовок.");
}

void LayoutReader::finish()
{
    if (!haveFrame_)
        damaged("в ней нет заголовка кадра (SOF).");
    if (layout_.scans.empty())
        damaged("в ней нет данных изображения (SOS).");
    for (std::size_t c = 0; c < layout_.frame.components.size(); ++c)
        if (!dcCoded_[c])
            damaged("одна из её цветовых составляющих не записана.");
}

}  // namespace

std::uint64_t JpegCoefficientBytes(const JpegFrame& frame)
{
    std::uint64_t bytes = 0;
    for (const JpegFrameComponent& c : frame.components)
        bytes += std::uint64_t{c.codedAcross} * c.codedDown * 64 * 2;
    return bytes;
}

JpegLayout ReadJpegLayout(const JpegReader& read, std::int64_t fileSize, const std::string& path)
{
    return LayoutReader(read, fileSize, path).read();
}

}  // namespace carrier
