#include "stego/Stego_un.h"

#include "carrier/BmpBytes.h"
#include "core/Errors.h"
#include "core/Text.h"
#include "stego/StegoHeader.h"
#include "stego/StegoLayout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <vector>

using namespace stego;
using namespace stego::detail;

namespace {

// The hidden bytes whose carriers begin in one stretch [start, end): `whole` of them lie in it
// entirely, and one more begins in it and runs on past its end when `straddles` is set.
struct Span {
    std::int64_t end = 0;
    std::int64_t whole = 0;
    bool straddles = false;
};

// Where the stretch from `start` up to `limit` at most may end: after its last carrier, or at the
// limit when a byte straddles it. The carrier rounds the end up to its block.
Span SpanFrom(const CarrierPlan& plan, const Cursor& cur, std::int64_t start, std::int64_t limit)
{
    if (AtEnd(plan, cur))
        return {limit, 0, false};
    const Reach reach = ReachFrom(plan, cur, limit);
    Cursor after = cur;
    Skip(plan, after, reach.bytes);
    if (!AtEnd(plan, after) && PositionOf(plan, after) < limit)
        return {limit, reach.bytes, true};
    return {std::max(reach.end, start + 1), reach.bytes, false};
}

// A byte split by a window edge: its value (hiding) or the bits gathered so far (extracting), and
// how many of its carriers the earlier window held, 1 to 7; none is pending while that is 0.
struct Split {
    std::uint8_t value = 0;
    int done = 0;
    explicit operator bool() const { return done > 0; }
};

constexpr char Marker[4] = {'S', 'T', 'E', 'G'};

std::string Quoted(const std::string& path)
{
    return "«" + path + "»";
}

void RequirePath(const std::string& path, const char* role)
{
    if (path.empty())
        throw zef::Refusal(std::string("Не указан путь к файлу (") + role + ").");
}

// What keeps a password out of the header, if anything: the header's own limits. Whether a run
// may use the password is the plan's rule (PasswordRefusal), and the ciphers that add its
// characters refuse an empty one themselves.
std::optional<std::string> HeaderPasswordRefusal(std::string_view pass)
{
    const std::optional<zef::Secret> codes = zef::passwordCodesIfAny(pass);
    const std::size_t length = codes ? codes->size() : zef::utf8Length(pass);
    if (length > MaxPassLength)
        return std::string("Длина пароля более 10 символов");
    if (!codes)
        return std::string(zef::UnusablePassword);
    return std::nullopt;
}

std::string TooBig()
{
    return "Файл слишком велик: спрятать можно не более " + std::to_string(MaxHiddenSize) +
           " байт.";
}

std::string NoRoomForHeader(const std::string& container)
{
    return "Контейнер " + Quoted(container) +
           " слишком мал: в нём не помещается даже заголовок стегофайла.";
}

std::string CannotExtract(const std::string& stegoPath, const std::string& why)
{
    return "Из стегофайла " + Quoted(stegoPath) + " нельзя извлечь файл. " + why;
}

[[noreturn]] void OutOfOrder(const char* operation)
{
    throw zef::Error(std::string("Внутренняя ошибка: операция ") + operation +
                     " вызвана не в своём порядке.");
}

}  // namespace

// The files of the operation under way and what the stego file will be made of.
struct TStego::Impl {
    enum class Job { None, Make, Open };

    Job job = Job::None;
    zef::InFile hidden;
    // The pictures are opened as the first format's carriers; the passes below read them in
    // windows and copy their carrier-free stretches by the kernel, through the carrier's file.
    std::optional<carrier::BmpBytes> containerCarrier;
    std::optional<carrier::BmpBytes> stegoCarrier;
    std::optional<zef::AtomicOutFile> out;
    // The cipher the hidden bytes pass through on their way in or out; none keeps them as they are.
    std::optional<CipherStream> cipher;
    bool copyWanted = false;  // CopyContainer was called: the output starts as the container
    bool passDone = false;    // the stego file has been assembled (not yet put in place)
    bool extracted = false;   // the hidden file has been taken out and put in place
    zef::Progress copyProgress;
    // The container's first bytes with the marker and the header applied (empty without a header).
    std::vector<std::uint8_t> prefix;
    std::int64_t headerSize = -1;
    zef::FileId hiddenId;
    zef::FileId containerId;
    zef::FileId stegoId;
    // Where the hidden file's bytes stand: the lead of the cipher counts as the first bytes.
    std::int64_t streamed = 0;
    std::uint8_t lead[2] = {};
    // The hidden file's bytes from `aheadFrom`, read before they are due (see ReadHidden).
    std::vector<std::uint8_t> ahead;
    std::int64_t aheadFrom = 0;

    const zef::InFile& containerFile() const { return containerCarrier->File(); }
    const zef::InFile& stegoFile() const { return stegoCarrier->File(); }

    void Close() noexcept
    {
        hidden.close();
        containerCarrier.reset();
        stegoCarrier.reset();
        out.reset();  // an output not yet put in place goes with it
        cipher.reset();
        job = Job::None;
        copyWanted = passDone = extracted = false;
        copyProgress = nullptr;
        prefix.clear();
        prefix.shrink_to_fit();
        headerSize = -1;
        hiddenId = containerId = stegoId = zef::FileId{};
        streamed = 0;
        ahead.clear();
        ahead.shrink_to_fit();
        aheadFrom = 0;
    }

    void Require(Job wanted, const char* operation) const
    {
        if (job != wanted)
            OutOfOrder(operation);
    }

    std::int64_t LeadSize() const
    {
        return cipher ? static_cast<std::int64_t>(cipher->LeadSize()) : 0;
    }

    // The number of bytes hidden: the file, enciphered.
    std::int64_t HiddenSize() const { return hidden.size() + LeadSize(); }

    // The next `count` bytes to hide, enciphered, read straight into place.
    void NextHidden(std::uint8_t* bytes, std::int64_t count)
    {
        const std::int64_t leadSize = LeadSize();
        if (streamed < leadSize) {
            cipher->WriteLead(lead);
            while (count > 0 && streamed < leadSize) {
                *bytes++ = lead[streamed++];
                --count;
            }
        }
        if (count == 0)
            return;
        ReadHidden(streamed - leadSize, bytes, count);
        streamed += count;
        if (cipher)
            cipher->Apply(bytes, static_cast<std::size_t>(count));
    }

    // The hidden file's bytes [offset, offset + count). A sparse layout takes a byte or two per
    // stretch: those come from a block read ahead instead of costing a call each.
    void ReadHidden(std::int64_t offset, std::uint8_t* bytes, std::int64_t count)
    {
        constexpr std::int64_t block = 64 << 10;
        const auto held = static_cast<std::int64_t>(ahead.size());
        if (offset < aheadFrom || offset + count > aheadFrom + held) {
            if (count >= block) {
                hidden.readAt(offset, bytes, static_cast<std::size_t>(count));
                return;
            }
            ahead.resize(
                static_cast<std::size_t>(std::max(count, std::min(block, hidden.size() - offset))));
            hidden.readAt(offset, ahead.data(), ahead.size());
            aheadFrom = offset;
        }
        std::copy_n(ahead.begin() + (offset - aheadFrom), count, bytes);
    }

    // Takes `count` gathered bytes, deciphers them in place and writes them out.
    void PutExtracted(std::uint8_t* bytes, std::int64_t count)
    {
        const std::int64_t leadSize = LeadSize();
        if (streamed < leadSize) {
            while (count > 0 && streamed < leadSize) {
                lead[streamed++] = *bytes++;
                --count;
            }
            if (streamed == leadSize)
                cipher->ReadLead(lead);
        }
        if (count == 0)
            return;
        streamed += count;
        if (cipher)
            cipher->Apply(bytes, static_cast<std::size_t>(count));
        out->write(bytes, static_cast<std::size_t>(count));
    }

    // Assembles the whole stego file in one pass over the container: the carrier copies what
    // lies between carriers and hands over the rest, which is patched with the hidden bytes as
    // they are read and enciphered.
    void HidePass(const CarrierPlan& plan, const zef::Progress& embedProgress,
                  const std::string& target)
    {
        out.emplace(target);
        HideVisitor visitor(*this, plan, embedProgress);
        containerCarrier->WriteRuns(*out, visitor, copyProgress);
        visitor.embedded.flush();
        passDone = true;
    }

    // Gathers the hidden bytes, reading the stego file only on the pages where carriers lie, and
    // deciphers them on their way out.
    void ExtractPass(const CarrierPlan& plan, const zef::Progress& progress,
                     const std::string& target)
    {
        out.emplace(target);
        ExtractVisitor visitor(*this, plan, progress);
        stegoCarrier->ReadRuns(visitor);
        visitor.gathered.flush();
    }

    // What both passes share: where the next carrier lies (or the rest of a byte split between
    // two stretches), and how far the stretch from there may go.
    struct LayoutVisitor : carrier::RunVisitor {
        Impl& im;
        const CarrierPlan& plan;
        const zef::PageBuffer bytes = zef::AllocatePages(carrier::BmpBytes::MaxStretch / 8 + 1);
        Cursor cur;
        Split split;
        Span span;
        std::uint64_t resume = 0;  // where the carriers of a split byte go on

        LayoutVisitor(Impl& impl, const CarrierPlan& p) : im(impl), plan(p) {}

        std::uint64_t NextCarrier() const
        {
            if (split)
                return resume;
            return AtEnd(plan, cur) ? End : static_cast<std::uint64_t>(PositionOf(plan, cur));
        }

        std::uint64_t StretchEnd(std::uint64_t start, std::uint64_t limit) override
        {
            span = SpanFrom(plan, cur, static_cast<std::int64_t>(start),
                            static_cast<std::int64_t>(limit));
            return static_cast<std::uint64_t>(span.end);
        }

        std::uint64_t StretchBytes() const override
        {
            // The marker and the header lie on the first page.
            constexpr auto page = static_cast<std::int64_t>(carrier::BmpBytes::Page);
            return static_cast<std::uint64_t>(PagedBytes(plan, page) + page);
        }
    };

    // The hiding pass's view of the container's stretches: the prefix goes over the first,
    // then every hidden byte into its eight carriers.
    struct HideVisitor : LayoutVisitor {
        zef::ProgressBatch embedded;
        bool prefixDue;

        HideVisitor(Impl& impl, const CarrierPlan& p, const zef::Progress& progress)
            : LayoutVisitor(impl, p), embedded(progress), prefixDue(!impl.prefix.empty())
        {
        }

        std::uint64_t NextOffset() override { return prefixDue ? 0 : NextCarrier(); }

        void Visit(std::uint8_t* w, std::uint64_t start, std::uint64_t end) override
        {
            const auto pos = static_cast<std::int64_t>(start);
            if (pos == 0)
                std::copy(im.prefix.begin(), im.prefix.end(), w);
            prefixDue = false;
            if (split) {
                EmbedBits(w, split.value, split.done, 8 - split.done);
                split = {};
            }
            const std::int64_t count = span.whole + (span.straddles ? 1 : 0);
            if (count == 0)
                return;
            im.NextHidden(bytes.get(), count);
            const std::uint8_t* next =
                ForEachRun(plan, cur, span.whole, w, pos, bytes.get(), EmbedStrided, EmbedRun);
            if (span.straddles) {
                const std::int64_t at = PositionOf(plan, cur);
                split = Split{*next, static_cast<int>(static_cast<std::int64_t>(end) - at)};
                EmbedBits(w + (at - pos), split.value, 0, split.done);
                resume = end;
                Skip(plan, cur, 1);
            }
            embedded.add(count);
        }
    };

    // The extraction pass's view of the stego file's stretches: the bits gathered from each.
    struct ExtractVisitor : LayoutVisitor {
        zef::ProgressBatch gathered;

        ExtractVisitor(Impl& impl, const CarrierPlan& p, const zef::Progress& progress)
            : LayoutVisitor(impl, p), gathered(progress)
        {
        }

        std::uint64_t NextOffset() override { return NextCarrier(); }

        void Visit(std::uint8_t* w, std::uint64_t start, std::uint64_t end) override
        {
            const auto pos = static_cast<std::int64_t>(start);
            std::uint8_t* next = bytes.get();
            if (split) {
                *next++ = split.value | GatherBits(w, split.done, 8 - split.done);
                split = {};
            }
            next = ForEachRun(plan, cur, span.whole, w, pos, next, GatherStrided, GatherRun);
            if (span.straddles) {
                const std::int64_t at = PositionOf(plan, cur);
                const int done = static_cast<int>(static_cast<std::int64_t>(end) - at);
                split = Split{GatherBits(w + (at - pos), 0, done), done};
                resume = end;
                Skip(plan, cur, 1);
            }
            const std::int64_t count = next - bytes.get();
            if (count > 0) {
                im.PutExtracted(bytes.get(), count);
                gathered.add(count);
            }
        }
    };
};

TStego::TStego() = default;
TStego::~TStego() = default;

TStego::Impl& TStego::state()
{
    if (!impl_)
        impl_ = std::make_unique<Impl>();
    return *impl_;
}

namespace {

// Runs an operation; whatever it throws leaves the object with every file closed and no
// unfinished output behind.
template <class Operation> auto Guarded(TStego& stego, Operation&& operation)
{
    try {
        return operation();
    } catch (...) {
        stego.Abandon();
        throw;
    }
}

}  // namespace

void TStego::PrepareMake(std::optional<CipherStream> cipher, PathCheck paths, Opened opened)
{
    Abandon();
    Guarded(*this, [&] {
        RequirePath(Hidden.Path, "файл, который прячется");
        RequirePath(Container.Path, "контейнер");
        RequirePath(StegoFile.Path, "стегофайл");
        if (paths == PathCheck::Make)
            zef::refuseOutput(StegoFile.Path, {Container.Path, Hidden.Path}, ReplaceOutput);
        Impl& im = state();
        if (opened.hidden.isOpen())
            im.hidden = std::move(opened.hidden);
        else
            im.hidden.open(Hidden.Path);
        if (opened.container.isOpen())
            im.containerCarrier.emplace(std::move(opened.container));
        else
            im.containerCarrier.emplace(Container.Path);
        im.cipher = std::move(cipher);
        Container.Size = im.containerFile().size();
        StegoFile.Size = Container.Size;
        Hidden.Size = im.HiddenSize();
        im.hiddenId = zef::idOf(im.hidden);
        im.containerId = zef::idOf(im.containerFile());
        im.job = Impl::Job::Make;
    });
}

void TStego::PrepareOpen(std::optional<CipherStream> cipher, PathCheck paths)
{
    Abandon();
    Guarded(*this, [&] {
        RequirePath(StegoFile.Path, "стегофайл");
        RequirePath(Hidden.Path, "файл для извлечения");
        if (paths == PathCheck::Make)
            zef::refuseOutput(Hidden.Path, {StegoFile.Path}, ReplaceOutput);
        Impl& im = state();
        im.stegoCarrier.emplace(StegoFile.Path);
        StegoFile.Size = im.stegoFile().size();
        im.stegoId = zef::idOf(im.stegoFile());
        if (Hidden.Size < 0 || Hidden.Size > MaxHiddenSize)
            throw zef::Refusal(CannotExtract(StegoFile.Path, "Размер в заголовке неверен."));
        if (auto why = LayoutRefusal(LayoutOf(Level), StegoFile.Size, Hidden.Size))
            throw zef::Refusal(CannotExtract(StegoFile.Path, *why));
        if (cipher && Hidden.Size < static_cast<std::int64_t>(cipher->LeadSize()))
            throw zef::Refusal(CannotExtract(
                StegoFile.Path,
                "Спрятанный файл короче двух байтов: в нём нет ключа волнового шифра."));
        im.cipher = std::move(cipher);
        im.job = Impl::Job::Open;
    });
}

void TStego::Finish(const std::string& mode, const std::string& chosenFile)
{
    if (!impl_)
        return;
    Impl& im = *impl_;
    if (mode == "make" && im.job == Impl::Job::Make && im.copyWanted) {
        Guarded(*this, [&] {
            if (!im.passDone)
                im.HidePass(CarrierPlan{}, {}, StegoFile.Path);
            im.out->commit(ReplaceOutput);
        });
        const zef::FileId hiddenId = im.hiddenId, containerId = im.containerId;
        im.Close();
        // The stego file is in place; what follows may fail without harm and says nothing. The
        // file that was read is deleted only while it is still there; an enciphered copy's
        // original, named apart, only when it is not the output.
        try {
            const bool chosenIsOutput =
                chosenFile.empty() || zef::sameFile(chosenFile, StegoFile.Path);
            if (Hidden.Del && !chosenIsOutput) {
                if (chosenFile == Hidden.Path)
                    zef::removeIfStill(chosenFile, hiddenId);
                else
                    zef::removeFile(chosenFile);
            }
            if (Container.Del)
                zef::removeIfStill(Container.Path, containerId);
        } catch (...) {
        }
        return;
    }
    if (mode == "open" && im.job == Impl::Job::Open && im.extracted) {
        const zef::FileId stegoId = im.stegoId;
        im.Close();
        try {
            if (StegoFile.Del)
                zef::removeIfStill(StegoFile.Path, stegoId);
        } catch (...) {
        }
        return;
    }
    // Nothing was finished: nothing is put in place and nothing is deleted.
    im.Close();
}

void TStego::Abandon() noexcept
{
    if (impl_)
        impl_->Close();
}

std::string TStego::ShortName(const std::string& path)
{
    std::string name = path;
    // Both separators go, whichever system the path was written on.
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot, zef::utf8Advance(name, dot, 4) - dot);
    name.resize(zef::utf8Advance(name, 0, MaxNameLength));
    return name;
}

bool TStego::CheckFiles()
{
    std::string why;
    auto refuse = [&why](std::string text) {
        if (why.empty())
            why = std::move(text);
    };
    if (!zef::fileExists(Container.Path))
        refuse("Контейнер " + Quoted(Container.Path) + " не найден.");
    Capacity = AdmittedCapacity(Container.Size);
    if (Capacity < Hidden.Size)
        refuse(Capacity < 0 ? NoRoomForHeader(Container.Path)
                            : "Файл не помещается в контейнер: в нём есть место для " +
                                  std::to_string(Capacity) + " байт, а спрятать нужно " +
                                  std::to_string(Hidden.Size) + " байт.");
    if (Hidden.Size > MaxHiddenSize)
        refuse(TooBig());
    else if (auto layout = LayoutRefusal(LayoutOf(Level), Container.Size, Hidden.Size))
        refuse(*layout);
    if (auto password = HeaderPasswordRefusal(Pass)) {
        refuse(*password);
    } else {
        const auto chars =
            FixedHeaderChars + static_cast<std::int64_t>(zef::passwordCodes(Pass).size() +
                                                         HeaderName(Hidden.Name).size());
        if (HeaderOffset + 8 * chars > Container.Size)
            refuse(NoRoomForHeader(Container.Path));
    }
    if (!why.empty()) {
        Error = true;
        ErrorText = why;
    }
    return Error;
}

bool TStego::IsStego()
{
    return Guarded(*this, [&] {
        zef::InFile file(StegoFile.Path);
        if (file.size() < MarkerOffset + 4)
            throw zef::Refusal("Файл " + Quoted(StegoFile.Path) +
                               " короче 10 байт: это не стегофайл.");
        return HasMarker(file);
    });
}

void TStego::CopyContainer(const zef::Progress& progress)
{
    Guarded(*this, [&] {
        Impl& im = state();
        im.Require(Impl::Job::Make, "CopyContainer");
        if (im.passDone)
            OutOfOrder("CopyContainer");
        im.copyWanted = true;
        im.copyProgress = progress;
    });
}

void TStego::WriteHeader()
{
    Guarded(*this, [&] {
        Impl& im = state();
        im.Require(Impl::Job::Make, "WriteHeader");
        if (!im.copyWanted || im.passDone)
            OutOfOrder("WriteHeader");
        if (auto why = HeaderPasswordRefusal(Pass))
            throw zef::Refusal(*why);
        const zef::Secret pass = zef::passwordCodes(Pass);
        if (Hidden.Size < 0 || Hidden.Size > MaxHiddenSize)
            throw zef::Refusal(TooBig());
        const std::string chars = HeaderChars(
            {Level, Alg, std::string(pass.view()), HeaderName(Hidden.Name), Hidden.Size});
        const auto end = HeaderOffset + 8 * static_cast<std::int64_t>(chars.size());
        if (end > im.containerFile().size())
            throw zef::Refusal(NoRoomForHeader(Container.Path));
        im.prefix.resize(static_cast<std::size_t>(end));
        im.containerFile().readAt(0, im.prefix.data(), im.prefix.size());
        std::memcpy(im.prefix.data() + MarkerOffset, Marker, sizeof Marker);
        for (std::size_t i = 0; i < chars.size(); ++i)
            Embed(im.prefix.data() + HeaderOffset + 8 * i, static_cast<std::uint8_t>(chars[i]));
        im.headerSize = Hidden.Size;
    });
}

void TStego::ReadHeader()
{
    Guarded(*this, [&] {
        // The header has a fixed place: its samples are read by index, before any pass.
        carrier::BmpBytes picture(StegoFile.Path);
        const auto s = static_cast<std::int64_t>(picture.SampleCount());
        const std::int64_t available =
            std::max<std::int64_t>(0, std::min(s, DataOffset) - HeaderOffset);
        std::vector<std::uint8_t> carriers(static_cast<std::size_t>(available));
        for (std::size_t i = 0; i < carriers.size(); ++i)
            carriers[i] = static_cast<std::uint8_t>(picture.At(HeaderOffset + i));
        const HeaderFields h =
            ParseHeader(carriers.data(), carriers.size(), s < DataOffset, StegoFile.Path);
        // Fields change only once the whole header has been read.
        Level = h.level;
        Alg = h.alg;
        Pass = zef::fromCp1251(h.pass);
        Hidden.Name = zef::fromCp1251(h.name);
        Hidden.Size = h.size;
        StegoFile.Size = s;
    });
}

void TStego::HideFile(std::uint8_t layout, const zef::Progress& progress)
{
    Guarded(*this, [&] {
        Impl& im = state();
        im.Require(Impl::Job::Make, "HideFile");
        if (!im.copyWanted || im.passDone)
            OutOfOrder("HideFile");
        if (layout < 1 || layout > 3)
            return;  // an unknown layout hides nothing; Finish still makes the copy
        const std::int64_t n = im.HiddenSize();
        const std::int64_t s = im.containerFile().size();
        Hidden.Size = n;
        StegoFile.Size = s;
        if (n > MaxHiddenSize)
            throw zef::Refusal(TooBig());
        if (im.headerSize >= 0 && im.headerSize != n)
            throw zef::Error("Файл " + Quoted(Hidden.Path) +
                             " изменился после записи заголовка: его размер уже другой.");
        if (auto why = LayoutRefusal(layout, s, n))
            throw zef::Refusal(*why);
        im.HidePass(MakePlan(layout, s, n), progress, StegoFile.Path);
    });
}

void TStego::ExtractFile(std::uint8_t layout, const zef::Progress& progress)
{
    Guarded(*this, [&] {
        Impl& im = state();
        im.Require(Impl::Job::Open, "ExtractFile");
        if (im.extracted)
            OutOfOrder("ExtractFile");
        const std::int64_t n = Hidden.Size;
        const std::int64_t s = im.stegoFile().size();
        StegoFile.Size = s;
        CarrierPlan plan;
        // An unknown layout takes nothing out: the output is an empty file.
        if (layout >= 1 && layout <= 3) {
            if (n < 0 || n > MaxHiddenSize)
                throw zef::Refusal(CannotExtract(StegoFile.Path, "Размер в заголовке неверен."));
            if (auto why = LayoutRefusal(layout, s, n))
                throw zef::Refusal(CannotExtract(StegoFile.Path, *why));
            plan = MakePlan(layout, s, n);
        }
        im.ExtractPass(plan, progress, Hidden.Path);
        im.out->commit(ReplaceOutput);
        im.out.reset();
        im.stegoCarrier.reset();
        im.extracted = true;
    });
}

namespace {

auto FieldsOf(TStego& s)
{
    return std::tie(s.Hidden, s.Container, s.StegoFile, s.Level, s.Alg, s.Error, s.Pass, s.Capacity,
                    s.ErrorText, s.ReplaceOutput);
}

}  // namespace

TStegoUndo::TStegoUndo(TStego& stego) : stego_(stego), saved_(FieldsOf(stego)) {}

TStegoUndo::~TStegoUndo()
{
    if (!kept_)
        FieldsOf(stego_) = saved_;
}

namespace stego {

// A longer name is only a display name that the caller did not shorten.
std::string HeaderName(const std::string& name)
{
    std::string codes = zef::toCp1251Lossy(name);
    if (codes.size() > MaxNameLength)
        codes.resize(MaxNameLength);
    return codes;
}

bool HasMarker(const zef::InFile& file)
{
    char marker[sizeof Marker];
    return file.readSomeAt(MarkerOffset, marker, sizeof marker) == sizeof marker &&
           std::memcmp(marker, Marker, sizeof marker) == 0;
}

std::string SafeFileName(const std::string& name)
{
    std::string safe = zef::withoutControls(name);
    std::erase_if(safe, [](char c) { return c == '/' || c == '\\'; });
    for (std::size_t at; (at = safe.find("..")) != std::string::npos;)
        safe.erase(at, 2);
    safe.erase(0, safe.find_first_not_of('.'));
    return safe.empty() ? "файл" : safe;
}

}  // namespace stego
