/*
 * Checks the file layer on real files in a temporary folder: bounded reads, reading in blocks,
 * output that appears under its name only on commit, a private temporary file, and the refusal to
 * use one file twice. The output tests list the folder afterwards, since a leftover temporary file
 * would be as much a failure as wrong contents. Error texts are checked too, because they must
 * name the file concerned.
 */
#include "core/ByteFile.h"
#include "core/Errors.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

using namespace zef;
using namespace zeftest;

namespace {
// Returns an empty string when nothing is thrown, so the searches in the text then fail.
// Exceptions other than Error pass through and fail the test by themselves.
std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}
} // namespace

TEST(InFile, ReadsAndReportsSize)
{
    TempDir dir;
    writeBytes(dir.file("a"), Bytes{1, 2, 3, 4, 5});
    InFile in(dir.file("a"));
    EXPECT_EQ(in.size(), 5);
    std::uint8_t buf[3];
    in.readAt(2, buf, 3);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(buf[2], 5);
    // One byte is left at offset 4, so asking for three yields 1. Unlike readAt, readSomeAt treats
    // a short read as a result and not as an error.
    EXPECT_EQ(in.readSomeAt(4, buf, 3), 1u);
}

TEST(InFile, FailuresNameTheFile)
{
    TempDir dir;
    writeBytes(dir.file("short"), Bytes{1, 2});
    InFile in(dir.file("short"));
    std::uint8_t buf[4];
    const std::string pastEnd = messageOf([&] { in.readAt(0, buf, 4); });
    EXPECT_NE(pastEnd.find("за концом"), std::string::npos) << pastEnd;
    EXPECT_NE(pastEnd.find(dir.file("short")), std::string::npos);

    const std::string missing = messageOf([&] { InFile(dir.file("nothing")); });
    EXPECT_NE(missing.find(dir.file("nothing")), std::string::npos);
    EXPECT_NE(missing.find("не найдены"), std::string::npos) << missing;

    const std::string folder = messageOf([&] { InFile(dir.path().string()); });
    EXPECT_NE(folder.find("папка"), std::string::npos) << folder;
}

TEST(InFile, OpensAReadOnlyFile)
{
    TempDir dir;
    writeBytes(dir.file("ro"), Bytes{9});
    ::chmod(dir.file("ro").c_str(), 0444);
    InFile in(dir.file("ro"));
    EXPECT_EQ(in.size(), 1);
}

TEST(SequentialReader, CrossesBlockBoundaries)
{
    TempDir dir;
    const Bytes data = randomBytes(1000);
    writeBytes(dir.file("a"), data);
    InFile in(dir.file("a"));
    // Starts at offset 10 with blocks of 64 bytes, leaving 990 bytes. The first read ends 52 bytes
    // into a block (500 = 7 * 64 + 52), so the second must carry on from the middle of it.
    SequentialReader reader(in, 10, 64);
    Bytes got(990);
    reader.read(got.data(), 500);
    reader.read(got.data() + 500, 490);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 10));
    std::uint8_t more;
    EXPECT_THROW(reader.read(&more, 1), FileError);
}

TEST(AtomicOutFile, AppearsOnlyWhenCommitted)
{
    TempDir dir;
    const std::string target = dir.file("out.bin");
    {
        AtomicOutFile out(target);
        out.write("abc", 3);
        // Writing at 5 after three bytes leaves a gap at 3 and 4, which must read as zeros; the
        // size becomes 5 + 2 = 7.
        out.writeAt(5, "xy", 2);
        EXPECT_EQ(out.size(), 7);
        EXPECT_FALSE(std::filesystem::exists(target));
        out.commit(false);
    }
    EXPECT_EQ(readBytes(target), (Bytes{'a', 'b', 'c', 0, 0, 'x', 'y'}));
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out.bin"});
}

TEST(AtomicOutFile, AbandonedOutputLeavesNoTrace)
{
    TempDir dir;
    writeText(dir.file("old"), "keep me");
    {
        // Goes out of scope without a commit, so the destructor has to drop the new contents and
        // leave the old file alone.
        AtomicOutFile out(dir.file("old"));
        out.write("new", 3);
    }
    {
        AtomicOutFile out(dir.file("new"));
        out.write("new", 3);
        out.discard();
    }
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"old"});
    EXPECT_EQ(readBytes(dir.file("old")), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
}

TEST(AtomicOutFile, ReplacesOnlyWhenAllowed)
{
    TempDir dir;
    const std::string target = dir.file("t");
    writeText(target, "old");
    ::chmod(target.c_str(), 0640);

    // Still alive when the folder is listed below, so the failed commit itself must remove the
    // temporary file, without waiting for the destructor.
    AtomicOutFile refused(target);
    refused.write("new", 3);
    EXPECT_THROW(refused.commit(false), FileError);
    EXPECT_EQ(readBytes(target), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"t"});

    AtomicOutFile allowed(target);
    allowed.write("new", 3);
    allowed.commit(true);
    EXPECT_EQ(readBytes(target), (Bytes{'n', 'e', 'w'}));
    struct stat st {};
    ::stat(target.c_str(), &st);
    // The replacement takes over the permissions of the file it replaces, not those of a newly
    // made one.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(AtomicOutFile, CopiesRangesOfAnotherFile)
{
    TempDir dir;
    const Bytes data = randomBytes(3 << 20);
    writeBytes(dir.file("src"), data);
    InFile in(dir.file("src"));
    AtomicOutFile out(dir.file("dst"));
    out.write(data.data(), 10);
    // Copies the middle between two plain writes of ten bytes, so the result equals the source
    // only if the copy begins at the current end and has the right length.
    out.copyFrom(in, 10, static_cast<std::int64_t>(data.size()) - 20);
    out.write(data.data() + data.size() - 10, 10);
    out.commit(false);
    EXPECT_EQ(readBytes(dir.file("dst")), data);

    AtomicOutFile past(dir.file("past"));
    // Only five bytes remain from that offset, so asking for ten must throw rather than copy a
    // short range.
    EXPECT_THROW(past.copyFrom(in, static_cast<std::int64_t>(data.size()) - 5, 10), FileError);
}

TEST(AtomicOutFile, MissingFolderIsAReadableError)
{
    TempDir dir;
    const std::string target = dir.file("no/such/folder/f");
    const std::string msg = messageOf([&] { AtomicOutFile out(target); });
    EXPECT_NE(msg.find(target), std::string::npos) << msg;
}

TEST(PrivateTempFile, IsOwnerOnlyInTheTemporaryFolderAndGoesAway)
{
    TempDir dir;
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    std::string path;
    {
        PrivateTempFile temp;
        // The path is copied because the file object is gone by the time its disappearance is
        // checked. TMPDIR must be set before that object is made, or the file would land
        // elsewhere.
        path = temp.path();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(std::filesystem::path(path).parent_path(), dir.path());
    }
    ::unsetenv("TMPDIR");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SameFile, RecognisesEverySpellingOfOneFile)
{
    TempDir dir;
    const std::string f = dir.file("f");
    writeText(f, "x");
    // The same contents as f, so the accepted case below shows that files are told apart by
    // identity and not by what they hold.
    writeText(dir.file("other"), "x");
    std::filesystem::create_symlink(f, dir.file("link"));
    std::filesystem::create_hard_link(f, dir.file("hard"));
    // The hard link is the hardest case: its name is different and it resolves to no other path,
    // so comparing paths would not recognise it.
    for (const std::string& other : {f, dir.path().string() + "/./f", dir.file("link"), dir.file("hard")})
        EXPECT_THROW(refuseSameFile(f, other), Refusal) << other;
    EXPECT_NO_THROW(refuseSameFile(f, dir.file("other")));
    // An output that doesn't exist yet can't be the input, so a missing file is no reason to
    // refuse.
    EXPECT_NO_THROW(refuseSameFile(f, dir.file("not-yet")));
}

TEST(Paths, JoinAndBaseName)
{
    EXPECT_EQ(joinPath("/a", "b"), "/a/b");
    // The root already ends in a slash, so none is added; an empty folder adds none either, which
    // keeps the name relative.
    EXPECT_EQ(joinPath("/", "b"), "/b");
    EXPECT_EQ(joinPath("", "b"), "b");
    EXPECT_EQ(baseName("/x/y.txt"), "y.txt");
    EXPECT_EQ(baseName("y.txt"), "y.txt");
}
