// mexrun, the command-line runner, on a real deliverable: outputs written as
// array files, the exit status and message of a host error, and refusals of
// unreadable input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "array_file.h"

namespace {

namespace fs = std::filesystem;

// Runs the mexrun program as a separate process through the shell and judges it by what it leaves
// behind: exit status, standard error and output file. Each test gets a directory of its own,
// writes its input arrays there, starts the runner on a built module and reads the results back.
// The tests expect status 0 for success, 1 for an error raised by the module and 2 for bad usage
// or an input that cannot be read.
class Mexrun : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = fs::temp_directory_path() /
                     ("mexrun_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                      "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(directory_);
    }
    // Runs after a failed assertion too, so a test that stops early leaves no directory behind.
    void TearDown() override { fs::remove_all(directory_); }

    std::string file(const std::string& name, const standin::ArrayPtr& array) const {
        const std::string path = (directory_ / name).string();
        standin::writeArrayFile(path, *array);
        return path;
    }
    std::string path(const std::string& name) const { return (directory_ / name).string(); }

    // Runs mexrun with `arguments`; returns its exit status, standard error in `errors`.
    int run(const std::string& arguments, std::string* errors) const {
        const std::string errorFile = path("stderr.txt");
        // The shell splits this line at blanks, so the module paths and the temporary directory
        // must contain none. The redirection empties stderr.txt first, so each run's messages
        // stand alone.
        const std::string command = std::string(TVMEX_MEXRUN) + " " + arguments + " 2>" + errorFile;
        const int status = std::system(command.c_str());
        std::ifstream in(errorFile);
        errors->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // std::system returns a wait status, not the exit code itself. A shell that did not exit
        // normally gives -1, which matches none of the expected codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path directory_;
};

TEST_F(Mexrun, WritesTheOutputOfASuccessfulCall) {
    const std::string x = file("x.bin", standin::makeDoubles({2, 1}, {1.0, 3.0}));
    const std::string lambda = file("lambda.bin", standin::makeScalar(1.0));
    const std::string iterations = file("iterations.bin", standin::makeScalar(1.0));
    // The blank inside "--longjmp " separates the option from the -o that is joined straight on to
    // it; the empty string runs the default mode.
    for (const char* mode : {"", "--longjmp "}) {
        std::string errors;
        // A fatal assertion, because reading y.bin makes sense only after a run that succeeded.
        ASSERT_EQ(run(std::string(mode) + "-o " + path("y.bin") + " " + TVMEX_SMOOTHEN_MEX + " " + x +
                          " " + lambda + " " + iterations,
                      &errors),
                  0)
            << errors;
        const standin::ArrayPtr y = standin::readArrayFile(path("y.bin"));
        EXPECT_EQ(standin::extentsOf(*y), (standin::Extents{2, 1}));
        EXPECT_EQ(standin::doublesOf(*y), (std::vector<double>{1.125, 2.0}));
    }
}

TEST_F(Mexrun, AHostErrorExitsWithOneAndItsMessage) {
    // Four extents, the last of them 2, make an array that is neither 2D nor 3D.
    const std::string x = file("x.bin", standin::makeArray(mxDOUBLE_CLASS, {1, 1, 1, 2}));
    for (const char* mode : {"", "--longjmp "}) {
        std::string errors;
        EXPECT_EQ(run(std::string(mode) + "-o " + path("r.bin") + " " + TVMEX_ROUGHNESS_MEX + " " + x, &errors), 1);
        EXPECT_NE(errors.find("First input x must be either 2D or 3D."), std::string::npos) << errors;
        // A failed call must leave no output file. Neither mode may create r.bin, so the check
        // also holds on the second pass.
        EXPECT_FALSE(fs::exists(path("r.bin")));
    }
    std::string errors;
    EXPECT_EQ(run(std::string(TVMEX_ROUGHNESS_MEX) + " " + file("c.bin", standin::makeArray(mxINT8_CLASS, {2, 2})), &errors), 1);
    EXPECT_NE(errors.find("Error (roughness:xNotRealDouble)"), std::string::npos) << errors;
}

TEST_F(Mexrun, RefusesBadUsageAndUnreadableFiles) {
    std::string errors;
    EXPECT_EQ(run("", &errors), 2);
    EXPECT_EQ(run("--unknown " + std::string(TVMEX_ROUGHNESS_MEX), &errors), 2);
    // path() only composes the name and creates nothing, so the runner is given a file that does
    // not exist.
    EXPECT_EQ(run(std::string(TVMEX_ROUGHNESS_MEX) + " " + path("missing.bin"), &errors), 2);
    EXPECT_NE(errors.find("missing.bin"), std::string::npos) << errors;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // runner starts. Its first four bytes are not the magic of an array file.
    std::ofstream(path("junk.bin")) << "not an array";
    EXPECT_EQ(run(std::string(TVMEX_ROUGHNESS_MEX) + " " + path("junk.bin"), &errors), 2);
}

}  // namespace
