// File connections on Windows: the handle's inheritance and share mode, and the fallback
// ladder against another process's handle that denies writing or any sharing.

#include <string>

#include "runtime/file_channels.h"
#include "os/files.h"
#include "windows_test_support.h"

namespace {

using namespace windows_test;

class WindowsFiles : public in_scratch_directory {
  protected:
    static void write(const char* name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    // Another holder of the file, opened for reading with the given share mode.
    static HANDLE hold(const char* name, DWORD share) {
        return ::CreateFileA(name, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

TEST_F(WindowsFiles, HandleIsInheritable) {
    const os::open_result opened = os::open_file("saida.txt", os::file_access::read_write, true);
    ASSERT_EQ(opened.error, 0);
    DWORD flags = 0;
    ASSERT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(opened.handle.native), &flags));
    EXPECT_NE(flags & HANDLE_FLAG_INHERIT, 0u);
    os::close_file(opened.handle);
}

// Others may read and write the file while it is connected.
TEST_F(WindowsFiles, ConnectedFileStaysOpenToOthers) {
    write("dados.txt", "1\r\n");
    connect_file(5, "dados.txt");
    const HANDLE other =
        ::CreateFileA("dados.txt", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    ::CloseHandle(other);
    disconnect_file(5);
}

// A holder that lets others read but not write: the read-write attempt fails, the read-only
// one connects, and reading works.
TEST_F(WindowsFiles, HolderDenyingWritesLeavesReadOnlyConnection) {
    write("dados.txt", "7\r\n");
    const HANDLE other = hold("dados.txt", FILE_SHARE_READ);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    connect_file(5, "dados.txt");
    EXPECT_EQ(next_char(5), '7');
    EXPECT_EQ(next_char(5), '\r');
    disconnect_file(5);
    ::CloseHandle(other);
}

TEST_F(WindowsFiles, HolderSharingNothingFailsTheConnection) {
    write("dados.txt", "7\r\n");
    EXPECT_EXIT(
        {
            hold("dados.txt", 0);
            connect_file(5, "dados.txt");
        },
        testing::ExitedWithCode(1),
        "^\\s+run-time error F6414: OPEN\\(dados.txt\\)\\s+- access to file denied\\s+$");
}

}  // namespace
