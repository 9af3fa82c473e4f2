// Folders only their owner can use: made 0700 whatever the umask, and any component that
// someone else could have planted or could change refused, never followed.
#include "support/TempFolder.h"
#include "utility/PrivateFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using kx::test::TempFolder;

// The process's umask for a scope.
class ScopedUmask {
public:
    // umask returns the previous mask, which is kept for the destructor to put back; copying is
    // deleted so one saved mask is never restored twice.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

fs::perms permissionsOf(const fs::path& path)
{
    // symlink_status reads the entry itself, so a planted link shows its own permissions and not
    // its target's.
    return fs::symlink_status(path).permissions();
}

TEST(PrivateFolder, MakesEachMissingFolderForItsOwnerAloneWhateverTheUmask)
{
    // With masks ranging from none to 077, every made folder must still be exactly owner_all, so
    // its mode cannot be left to whatever the umask allows.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        TempFolder temp;
        // Neither "home" nor ".cache" exists yet, so the call makes the base too, and the loop
        // below checks the base's levels as well.
        const fs::path base = temp / "home" / ".cache";
        // The mask is set after the temporary folder exists, so it affects only what
        // makePrivateFolder creates.
        ScopedUmask umask(mask);
        EXPECT_EQ(kx::utility::makePrivateFolder(base, "kx.oriel/onnx.cache/key"),
                  base / "kx.oriel" / "onnx.cache" / "key");
        for (const fs::path& made : {temp / "home", base, base / "kx.oriel", base / "kx.oriel" / "onnx.cache",
                                     base / "kx.oriel" / "onnx.cache" / "key"})
            EXPECT_EQ(permissionsOf(made), fs::perms::owner_all) << made;
        // Found again as it was left.
        EXPECT_EQ(kx::utility::makePrivateFolder(base, "kx.oriel/onnx.cache/key"),
                  base / "kx.oriel" / "onnx.cache" / "key");
    }
}

TEST(PrivateFolder, RefusesAComponentItCannotTrustAndNeverFollowsALink)
{
    // plant prepares the first component under base, reason is the text the refusal must contain,
    // and rows with needsRoot run only as root.
    struct Row {
        const char* what;
        std::function<void(const fs::path& base, const fs::path& elsewhere)> plant;
        const char* reason;
        bool needsRoot = false;
    };
    const Row rows[]{
        {"a link to a folder of the user's",
         [](const fs::path& base, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, base / "kx.oriel"); },
         "is not a folder"},
        {"a link further down",
         [](const fs::path& base, const fs::path& elsewhere) {
             fs::create_directory(base / "kx.oriel");
             // The first component is made owner-only so that it passes, which leaves the link one
             // level down as the only thing to refuse.
             fs::permissions(base / "kx.oriel", fs::perms::owner_all);
             fs::create_directory_symlink(elsewhere, base / "kx.oriel" / "onnx.cache");
         },
         "is not a folder"},
        {"a dangling link",
         [](const fs::path& base, const fs::path& elsewhere) {
             // The link's target does not exist, so following the link would create folders inside
             // elsewhere; the check after each row catches that.
             fs::create_directory_symlink(elsewhere / "made-through-the-link", base / "kx.oriel");
         },
         "is not a folder"},
        {"a file", [](const fs::path& base, const fs::path&) { std::ofstream(base / "kx.oriel") << "x"; },
         "is not a folder"},
        {"a folder open to others",
         [](const fs::path& base, const fs::path&) {
             fs::create_directory(base / "kx.oriel");
             // Read and search for others are enough for a refusal, even without write.
             fs::permissions(base / "kx.oriel", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
         },
         "is open to other users"},
        {"a folder open to the group",
         [](const fs::path& base, const fs::path&) {
             fs::create_directory(base / "kx.oriel");
             // Group permission counts as open to other users too.
             fs::permissions(base / "kx.oriel", fs::perms::owner_all | fs::perms::group_all);
         },
         "is open to other users"},
        {"another user's folder",
         [](const fs::path& base, const fs::path&) {
             fs::create_directory(base / "kx.oriel");
             fs::permissions(base / "kx.oriel", fs::perms::owner_all);
             // lchown changes the owner of the entry itself; only root may give it to another user
             // id, hence the row's needsRoot.
             ASSERT_EQ(::lchown((base / "kx.oriel").c_str(), 65534, 65534), 0);
         },
         "belongs to another user", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsRoot && ::geteuid() != 0) {
            // The row is reported and skipped instead of calling GTEST_SKIP, which would end the
            // whole test and skip the remaining rows.
            std::cout << "[ SKIPPED ROW ] " << row.what << ": only root can give a folder to another user\n";
            continue;
        }
        TempFolder temp;
        const fs::path base = temp / "cache";
        // elsewhere stands as the target of the planted links.
        const fs::path elsewhere = temp / "victim";
        fs::create_directory(base);
        fs::create_directory(elsewhere);
        row.plant(base, elsewhere);
        try {
            kx::utility::makePrivateFolder(base, "kx.oriel/onnx.cache/key");
            ADD_FAILURE() << "expected kx::utility::UnsafeFolder";
        } catch (const kx::utility::UnsafeFolder& e) {
            // The message must name base/kx.oriel, the component that was refused, and give the
            // row's reason.
            EXPECT_NE(std::string(e.what()).find(base.string() + "/kx.oriel"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos) << e.what();
        }
        // This is checked for every row, not just the link rows, so no row may create anything
        // outside base.
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing is made through a link";
    }
}

TEST(PrivateFolder, ARelativeBaseIsRefusedAndMakesNothing)
{
    TempFolder temp;
    // The working directory is process-wide, so it is saved and put back; inside temp, a relative
    // base would resolve there, and the emptiness check at the end would catch anything made.
    const fs::path cwd = fs::current_path();
    fs::current_path(temp.path());
    for (const fs::path& base : {fs::path{}, fs::path{"relative"}})
        EXPECT_THROW(kx::utility::makePrivateFolder(base, "kx.oriel"), fs::filesystem_error) << base;
    fs::current_path(cwd);
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

} // namespace
