#include "carrier/JpegLibrary.h"

#include "core/Errors.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>

#include <jerror.h>
#include <jpeglib.h>

namespace carrier::detail {
namespace {

// libjpeg's own buffers beside the coefficients: Huffman tables, a few rows of samples.
constexpr long libraryOverhead = 64L << 20;
constexpr std::size_t inputBlock = 256 * 1024;

// One call into libjpeg: what failed in it, and where its long jump lands. libjpeg finds this
// through the client_data of its structures. The error manager and the source and destination
// managers below are plain C structures; everything that owns memory lives in the caller's
// frame, above the jump's target, so that a jump skips no destructor.
struct Call {
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    int code = 0;                // libjpeg's message code, when it failed
    std::exception_ptr pending;  // a failure of one of our callbacks
    // The source: a file read in blocks, or bytes in memory.
    const zef::InFile* file = nullptr;
    std::int64_t offset = 0, end = 0;
    JOCTET* block = nullptr;
    // The destination.
    std::vector<std::uint8_t>* output = nullptr;
};

Call& callOf(j_common_ptr info)
{
    return *static_cast<Call*>(info->client_data);
}

[[noreturn]] void jumpBack(j_common_ptr info)
{
    std::longjmp(callOf(info).jump, 1);
}

[[noreturn]] void onError(j_common_ptr info)
{
    callOf(info).code = info->err->msg_code;
    jumpBack(info);
}

// A cover must be sound: a warning (damaged data, an early end, a progression out of order)
// refuses it as an error does. A newer JFIF version number changes nothing ZEF reads.
void onMessage(j_common_ptr info, int level)
{
    if (level >= 0 || info->err->msg_code == JWRN_JFIF_MAJOR)
        return;
    onError(info);
}

void onOutput(j_common_ptr) {}

void initErrors(Call& call)
{
    jpeg_std_error(&call.errors);
    call.errors.error_exit = onError;
    call.errors.emit_message = onMessage;
    call.errors.output_message = onOutput;
}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info)
{
    Call& call = callOf(reinterpret_cast<j_common_ptr>(info));
    const std::int64_t left = call.end - call.offset;
    std::size_t got = 0;
    bool failed = false;
    if (left > 0) {
        try {
            got = call.file->readSomeAt(call.offset, call.block,
                                        static_cast<std::size_t>(std::min<std::int64_t>(
                                            left, static_cast<std::int64_t>(inputBlock))));
        } catch (...) {
            call.pending = std::current_exception();
            failed = true;
        }
    }
    if (failed)
        jumpBack(reinterpret_cast<j_common_ptr>(info));
    if (got == 0) {
        call.code = JWRN_JPEG_EOF;
        jumpBack(reinterpret_cast<j_common_ptr>(info));
    }
    call.offset += static_cast<std::int64_t>(got);
    info->src->next_input_byte = call.block;
    info->src->bytes_in_buffer = got;
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr& src = *info->src;
    if (static_cast<std::size_t>(count) <= src.bytes_in_buffer) {
        src.next_input_byte += count;
        src.bytes_in_buffer -= static_cast<std::size_t>(count);
        return;
    }
    Call& call = callOf(reinterpret_cast<j_common_ptr>(info));
    call.offset += count - static_cast<long>(src.bytes_in_buffer);
    src.bytes_in_buffer = 0;
}

void initDestination(j_compress_ptr info)
{
    Call& call = callOf(reinterpret_cast<j_common_ptr>(info));
    info->dest->next_output_byte = call.output->data();
    info->dest->free_in_buffer = call.output->size();
}

boolean growOutput(j_compress_ptr info)
{
    Call& call = callOf(reinterpret_cast<j_common_ptr>(info));
    const std::size_t used = call.output->size();
    bool failed = false;
    try {
        call.output->resize(used * 2);
    } catch (...) {
        call.pending = std::current_exception();
        failed = true;
    }
    if (failed)
        jumpBack(reinterpret_cast<j_common_ptr>(info));
    info->dest->next_output_byte = call.output->data() + used;
    info->dest->free_in_buffer = call.output->size() - used;
    return TRUE;
}

void termDestination(j_compress_ptr info)
{
    Call& call = callOf(reinterpret_cast<j_common_ptr>(info));
    call.output->resize(call.output->size() - info->dest->free_in_buffer);
}

// Runs `step` with libjpeg's failures brought back here: false when one came. `step` calls
// libjpeg and copies plain data only, so that the jump skips nothing that owns a resource.
template <typename Step> bool guarded(Call& call, Step&& step)
{
    if (setjmp(call.jump) != 0)
        return false;
    step();
    return true;
}

struct Decompressor {
    jpeg_decompress_struct info{};
    jpeg_source_mgr source{};
    explicit Decompressor(Call& call)
    {
        initErrors(call);
        info.err = &call.errors;
        info.client_data = &call;
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    j_common_ptr common() { return reinterpret_cast<j_common_ptr>(&info); }
};

struct Compressor {
    jpeg_compress_struct info{};
    jpeg_destination_mgr destination{};
    explicit Compressor(Call& call)
    {
        info.err = &call.errors;
        info.client_data = &call;
    }
    ~Compressor() { jpeg_destroy_compress(&info); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

std::string reasonOf(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JERR_INPUT_EOF:
    case JERR_INPUT_EMPTY:
    case JWRN_HIT_MARKER:
        return "обрезана: её данные обрываются раньше, чем кончается картинка.";
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_NOT_SEQUENTIAL:
    case JERR_BAD_HUFF_TABLE:
    case JERR_NO_HUFF_TABLE:
        return "повреждена: её сжатые данные не читаются.";
    case JWRN_BOGUS_PROGRESSION:
    case JERR_BAD_PROGRESSION:
        return "повреждена: её прогрессивные проходы идут не по порядку.";
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE:
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
        return "слишком велика: для неё не хватает памяти, которую ЗЭФ берёт на картинку.";
    case JERR_SOF_UNSUPPORTED:
    case JERR_ARITH_NOTIMPL:
    case JERR_BAD_PRECISION:
    case JERR_NOT_COMPILED:
    case JWRN_ADOBE_XFORM:
        return "записана так, как ЗЭФ не меняет (необычный вид JPEG).";
    default:
        return "повреждена или записана так, как ЗЭФ не читает (ошибка " + std::to_string(code) +
               " библиотеки JPEG).";
    }
}

[[noreturn]] void raise(const Call& call, const std::string& path)
{
    if (call.pending)
        std::rethrow_exception(call.pending);
    throw zef::Refusal("Картинка «" + path + "» " + reasonOf(call.code));
}

void useFile(Decompressor& d, Call& call, const zef::InFile& file, JOCTET* block)
{
    call.file = &file;
    call.offset = 0;
    call.end = file.size();
    call.block = block;
    d.source.init_source = initSource;
    d.source.fill_input_buffer = fillInput;
    d.source.skip_input_data = skipInput;
    d.source.resync_to_restart = jpeg_resync_to_restart;
    d.source.term_source = termSource;
    d.info.src = &d.source;
}

// Opens the file with libjpeg and reads its coefficients into libjpeg's arrays.
jvirt_barray_ptr* readCoefficients(Decompressor& d, Call& call, const zef::InFile& file,
                                   const JpegLayout& layout, std::vector<JOCTET>& block)
{
    block.resize(inputBlock);
    jvirt_barray_ptr* arrays = nullptr;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    const bool read = guarded(call, [&] {
        jpeg_create_decompress(&d.info);
        d.info.mem->max_memory_to_use =
            static_cast<long>(kJpegMaxCoefficientBytes) + libraryOverhead;
        useFile(d, call, file, block.data());
        jpeg_read_header(&d.info, TRUE);
        space = d.info.jpeg_color_space;
        if (space == JCS_GRAYSCALE || space == JCS_YCbCr)
            arrays = jpeg_read_coefficients(&d.info);
    });
    if (!read)
        raise(call, file.path());
    if (space != JCS_GRAYSCALE && space != JCS_YCbCr)
        throw zef::Refusal("Картинка «" + file.path() +
                           "» записана в цветах RGB, а не яркостью и цветностью (YCbCr): ЗЭФ "
                           "прячет только в серые картинки JPEG и в YCbCr.");
    const bool agrees = d.info.num_components == static_cast<int>(layout.frame.components.size()) &&
                        d.info.image_width == layout.frame.width &&
                        d.info.image_height == layout.frame.height &&
                        d.info.input_scan_number == static_cast<int>(layout.scans.size());
    if (!agrees)
        throw zef::Refusal("Картинка «" + file.path() +
                           "» повреждена: её части читаются по-разному.");
    return arrays;
}

}  // namespace

// libjpeg's decompressor after it read the coefficients, which stay in its arrays.
struct JpegDecoder {
    Call call;
    Decompressor d{call};
    std::vector<JOCTET> block;
    jvirt_barray_ptr* arrays = nullptr;
};

void JpegDecoderDeleter::operator()(JpegDecoder* decoder) const
{
    delete decoder;
}

std::unique_ptr<JpegDecoder, JpegDecoderDeleter> DecodeJpeg(const zef::InFile& file,
                                                            const JpegLayout& layout,
                                                            std::vector<JpegPlane>& planes,
                                                            std::vector<JpegQuantTable>& quant)
{
    std::unique_ptr<JpegDecoder, JpegDecoderDeleter> decoder(new JpegDecoder);
    Decompressor& d = decoder->d;
    Call& call = decoder->call;
    decoder->arrays = readCoefficients(d, call, file, layout, decoder->block);
    const std::vector<JpegFrameComponent>& components = layout.frame.components;
    planes.assign(components.size(), {});
    quant.assign(components.size(), {});
    for (std::size_t c = 0; c < components.size(); ++c) {
        const jpeg_component_info& info = d.info.comp_info[c];
        if (info.quant_table == nullptr || info.width_in_blocks != components[c].blocksAcross ||
            info.height_in_blocks != components[c].blocksDown)
            throw zef::Refusal("Картинка «" + file.path() +
                               "» повреждена: одна из её цветовых составляющих не записана.");
        std::copy(std::begin(info.quant_table->quantval), std::end(info.quant_table->quantval),
                  quant[c].begin());
        planes[c].across = components[c].codedAcross;
        planes[c].down = components[c].codedDown;
        planes[c].rows.resize(planes[c].down);
    }
    // Every array is whole in memory (libjpeg has no backing store here), so a row stays where
    // libjpeg first gives it.
    jvirt_barray_ptr* arrays = decoder->arrays;
    const bool found = guarded(call, [&] {
        for (std::size_t c = 0; c < planes.size(); ++c)
            for (JDIMENSION y = 0; y < planes[c].down; ++y)
                planes[c].rows[y] =
                    (*d.info.mem->access_virt_barray)(d.common(), arrays[c], y, 1, FALSE)[0][0];
    });
    if (!found)
        raise(call, file.path());
    return decoder;
}

std::vector<std::uint8_t> EncodeJpegOptimised(JpegDecoder& decoder, const JpegLayout& layout,
                                              const std::string& path)
{
    Call& call = decoder.call;
    call.pending = nullptr;
    std::vector<jpeg_scan_info> script;
    for (const JpegScan& scan : layout.scans) {
        jpeg_scan_info s{};
        s.comps_in_scan = static_cast<int>(scan.components.size());
        for (std::size_t i = 0; i < scan.components.size(); ++i)
            s.component_index[i] = scan.components[i];
        s.Ss = scan.ss;
        s.Se = scan.se;
        s.Ah = scan.ah;
        s.Al = scan.al;
        script.push_back(s);
    }
    std::vector<std::uint8_t> output(
        static_cast<std::size_t>(std::max<std::int64_t>(layout.fileSize, 64 * 1024)));
    call.output = &output;
    Compressor e(call);
    Decompressor& d = decoder.d;
    const bool written = guarded(call, [&] {
        jpeg_create_compress(&e.info);
        e.destination.init_destination = initDestination;
        e.destination.empty_output_buffer = growOutput;
        e.destination.term_destination = termDestination;
        e.info.dest = &e.destination;
        jpeg_copy_critical_parameters(&d.info, &e.info);
        e.info.write_JFIF_header = FALSE;
        e.info.write_Adobe_marker = FALSE;
        e.info.optimize_coding = TRUE;
        e.info.restart_interval = layout.scans.front().restartInterval;
        e.info.scan_info = script.data();
        e.info.num_scans = static_cast<int>(script.size());
        jpeg_write_coefficients(&e.info, decoder.arrays);
        jpeg_finish_compress(&e.info);
    });
    call.output = nullptr;
    if (!written)
        raise(call, path);
    return output;
}

std::optional<GreyPicture> DecodeGrey(const std::uint8_t* data, std::size_t size,
                                      std::uint64_t maxPixels)
{
    Call call;
    Decompressor d(call);
    const bool opened = guarded(call, [&] {
        jpeg_create_decompress(&d.info);
        d.info.mem->max_memory_to_use = libraryOverhead;
        jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
        jpeg_read_header(&d.info, TRUE);
    });
    if (!opened || std::uint64_t{d.info.image_width} * d.info.image_height > maxPixels)
        return std::nullopt;
    GreyPicture picture;
    picture.width = d.info.image_width;
    picture.height = d.info.image_height;
    picture.samples.resize(std::size_t{picture.width} * picture.height);
    std::uint8_t* samples = picture.samples.data();
    const bool decoded = guarded(call, [&] {
        d.info.out_color_space = JCS_GRAYSCALE;
        jpeg_start_decompress(&d.info);
        while (d.info.output_scanline < d.info.output_height) {
            JSAMPROW row = samples + std::size_t{d.info.output_scanline} * d.info.output_width;
            jpeg_read_scanlines(&d.info, &row, 1);
        }
        jpeg_finish_decompress(&d.info);
    });
    if (!decoded || d.info.output_width != picture.width)
        return std::nullopt;
    return picture;
}

}  // namespace carrier::detail
