/*
 * Checks how a file is opened and read, whole or at an offset, against real files in a scratch
 * folder. Failures are compared by their full message, the path followed by the cause, so the
 * wording is part of what is tested. ReadWholeFile takes either a vector or a function that
 * supplies the memory once the size is known, and one test uses that function to step in between
 * measuring and reading.
 */
#include "document/file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace keelmark {
namespace {

using testing::ScratchFolder;

TEST(FileReader, RefusesWhatIsNotARegularFileWithoutWaitingOnIt) {
    ScratchFolder folder;
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(folder.file("folder"));
    // A link is judged by what it points to, so this one must be refused just like the device
    // itself.
    std::filesystem::create_symlink("/dev/zero", folder.file("zero link"));
    struct Case {
        std::string path;
        const char* cause;
    };
    const Case cases[] = {
        {folder.file("missing"), "No such file or directory"},
        {folder.file("folder"), "it is a folder"},
        {folder.file("folder") + "/", "it is a folder"},
        {folder.file("fifo"), "it is not a regular file"},  // opened for reading, it would wait for a writer
        {"/dev/zero", "it is not a regular file"},
        {folder.file("zero link"), "it is not a regular file"},
        {folder.file("missing") + "/file", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FileReader file;
        const Status opened = file.open(c.path);
        EXPECT_EQ(opened.kind(), Status::Kind::fileError);
        // The path appears exactly as it was passed in, so the folder given with a trailing slash
        // keeps the slash in its message.
        EXPECT_EQ(opened.message(), c.path + ": cannot be read: " + c.cause);
        std::vector<char> bytes;
        EXPECT_EQ(ReadWholeFile(c.path, bytes).message(), opened.message());
    }
}

TEST(FileReader, ReadsAWholeFileThroughALinkWithSpareRoom) {
    ScratchFolder folder;
    testing::WriteFile(folder.file("data"), "twelve bytes");
    std::filesystem::create_symlink("data", folder.file("link"));
    std::vector<char> bytes;
    ASSERT_TRUE(ReadWholeFile(folder.file("link"), bytes, 5).ok());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "twelve bytes");
    // The 12 bytes read plus 5 spare give 17; the spare room shows in the capacity, while the size
    // stays 12.
    EXPECT_GE(bytes.capacity(), 17u);

    testing::WriteFile(folder.file("empty"), "");
    // The vector still holds the twelve bytes of the read above, so reading an empty file has to
    // clear it.
    EXPECT_TRUE(ReadWholeFile(folder.file("empty"), bytes).ok());
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(ReadWholeFile(folder.file("empty"), [](std::size_t) -> void* { return nullptr; }).ok())
        << "no room is needed for nothing";
    EXPECT_EQ(ReadWholeFile(folder.file("data"), [](std::size_t) -> void* { return nullptr; }).message(),
              folder.file("data") + ": cannot be read: Cannot allocate memory");
}

// The file changes between the moment its size is taken and the read, as
// another program writing it at the same time would change it.
TEST(FileReader, RefusesAFileThatChangesSizeWhileBeingRead) {
    ScratchFolder folder;
    const std::string path = folder.file("changing");
    // Against the 12 bytes measured, 4 and 0 cut the file short and 20 makes it grow; growth must
    // be noticed although all 12 bytes could still be read.
    for (const off_t newSize : {off_t{4}, off_t{0}, off_t{20}}) {
        SCOPED_TRACE(newSize);
        testing::WriteFile(path, "twelve bytes");
        std::vector<char> bytes;
        const Status status = ReadWholeFile(path, [&](std::size_t size) -> void* {
            EXPECT_EQ(truncate(path.c_str(), newSize), 0);
            bytes.resize(size);
            return bytes.data();
        });
        EXPECT_EQ(status.kind(), Status::Kind::fileError);
        EXPECT_EQ(status.message(), path + ": cannot be read: it changed size while being read");
    }
}

// More buffers than one call may take, and empty ones among them and at the
// end, which a read must neither take for the end of the file nor trip on.
TEST(FileReader, FillsEveryBufferOfAPositionalRead) {
    ScratchFolder folder;
    const std::size_t count = 3 * IOV_MAX;
    std::string text;
    // Ten letters more than the buffers take, so a read from offset 10 ends exactly at the end of
    // the file and its first byte is 'k'.
    for (std::size_t i = 0; i < count + 10; ++i) text += static_cast<char>('a' + i % 26);
    testing::WriteFile(folder.file("letters"), text);

    FileReader file;
    ASSERT_TRUE(file.open(folder.file("letters")).ok());
    EXPECT_EQ(file.size(), text.size());
    std::string filled(count, '.');
    std::vector<iovec> buffers;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 7 == 0) buffers.push_back({nullptr, 0});
        buffers.push_back({&filled[i], 1});
    }
    buffers.push_back({nullptr, 0});
    ASSERT_TRUE(file.readAt(10, buffers).ok());
    EXPECT_TRUE(filled == text.substr(10)) << "the bytes differ";

    char beyond[4];
    // Two bytes remain from this offset and four are asked for. Running past the end is reported
    // as a size change, yet checkSize() below still passes because the file itself kept its size.
    EXPECT_EQ(file.readAt(text.size() - 2, beyond, sizeof beyond).message(),
              folder.file("letters") + ": cannot be read: it changed size while being read");
    EXPECT_TRUE(file.checkSize().ok());
}

}  // namespace
}  // namespace keelmark
