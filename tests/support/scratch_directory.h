#pragma once
// A fresh empty directory under the system's temporary directory, for one test or one run,
// removed with all it holds when it goes out of scope, even where a case took away the
// permissions of what it left.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class scratch_directory {
  public:
    // The directory is named prefix-XXXXXX; path() is empty when it could not be made.
    explicit scratch_directory(const std::string& prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;
    ~scratch_directory() {
        if (path_.empty()) return;
        std::error_code ignored;
        allow_removal(path_);
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

  private:
    // Gives the owner every right on each directory below, without following links, so
    // that everything in them can be removed.
    static void allow_removal(const std::filesystem::path& directory) {
        std::error_code ignored;
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        for (const auto& entry : std::filesystem::directory_iterator(directory, ignored))
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
                allow_removal(entry.path());
    }

    std::filesystem::path path_;
};
