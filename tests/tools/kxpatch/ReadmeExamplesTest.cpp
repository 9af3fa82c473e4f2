// The examples of README.md, run as a newcomer runs them: each section's shell commands that
// call the patch runner, as written, in a scratch folder laid out as the repository with its
// build. The transcript lines the section shows must then have been printed, in order, and
// first light's pictures must hold what the section says they show.
#include "support/ShellRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path source = KX_SOURCE_DIR;
const fs::path binary = KX_BINARY_DIR;

// A fenced block: its info word ("sh", "text") and its lines.
struct Block {
    std::string info;
    std::vector<std::string> lines;
};

// The blocks of each section of the README, by heading (without its #s).
std::map<std::string, std::vector<Block>> readmeSections()
{
    std::map<std::string, std::vector<Block>> sections;
    std::ifstream readme(source / "README.md");
    std::string heading;
    Block* open = nullptr;
    for (std::string line; std::getline(readme, line);) {
        if (open != nullptr) {
            if (line.starts_with("```"))
                open = nullptr;
            else
                open->lines.push_back(line);
        } else if (line.starts_with("```")) {
            open = &sections[heading].emplace_back(Block{line.substr(3), {}});
        } else if (line.starts_with("#")) {
            heading = line.substr(line.find_first_not_of('#'));
            heading.erase(0, heading.find_first_not_of(' '));
        }
    }
    return sections;
}

bool runsTheRunner(const Block& block)
{
    return block.info == "sh" && std::any_of(block.lines.begin(), block.lines.end(), [](const std::string& line) {
               return line.find("build/tools/kxpatch/kxpatch") != std::string::npos;
           });
}

// What may differ from run to run, or between builds, made alike: the build tag, the host's
// names of matrices and dictionaries, a matrix's time stamp, a firmware agreement's code
// (the day's and the build's), and decimals past the third.
std::string normalised(const std::string& line)
{
    static const std::regex tag(R"(^(post\[-\] kx\.oriel \S+)\+[0-9a-f]+ )");
    static const std::regex name(R"(\bu\d{9}\b)");
    static const std::regex stamp(R"(^(out\[\d+\] jit_matrix .* type=\w+) \d+$)");
    static const std::regex code(R"( ESIGN [0-9a-f]{8}")");
    static const std::regex decimal(R"(-?\d+\.\d+)");
    std::string named = std::regex_replace(line, tag, "$1+# ");
    named = std::regex_replace(named, name, "u#");
    named = std::regex_replace(named, stamp, "$1 #");
    named = std::regex_replace(named, code, " ESIGN #\"");
    std::string result;
    auto last = named.cbegin();
    for (std::sregex_iterator it(named.begin(), named.end(), decimal), end; it != end; ++it) {
        result.append(last, (*it)[0].first);
        std::ostringstream rounded;
        rounded << std::fixed << std::setprecision(3) << std::stod(it->str());
        result += rounded.str() == "-0.000" ? "0.000" : rounded.str();
        last = (*it)[0].second;
    }
    result.append(last, named.cend());
    return result;
}

// The repository's examples and tests, and the build's runner and external, where the
// README's commands look for them; what the commands write stays in the folder.
void layOut(const kx::test::TempFolder& folder)
{
    fs::create_directory_symlink(source / "examples", folder / "examples");
    fs::create_directory_symlink(source / "tests", folder / "tests");
    fs::create_directories(folder / "build" / "external");
    fs::create_directory_symlink(binary / "tools", folder / "build" / "tools");
    // The external's folder file by file: the models the commands write beside it go into
    // the scratch folder, not into the build.
    for (const auto& entry : fs::directory_iterator(binary / "external"))
        if (entry.is_regular_file())
            fs::create_symlink(entry.path(), folder / "build" / "external" / entry.path().filename());
}

// First light's pictures, as the Run section describes them.
void checkFirstLightPictures(const kx::test::TempFolder& folder)
{
    const cv::Mat depth = cv::imread((folder / "first-light/depth.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(depth.type(), CV_16UC1);
    ASSERT_EQ(depth.size(), cv::Size(640, 400));
    double nearest = 0;
    double farthest = 0;
    cv::minMaxLoc(depth, &nearest, &farthest);
    EXPECT_EQ(nearest, 1250) << "the front of the sphere";
    EXPECT_EQ(farthest, 3000) << "the wall";
    cv::minMaxLoc(depth(cv::Rect(0, 0, 640, 140)), &nearest, &farthest);
    EXPECT_EQ(nearest, 3000) << "the wall above the sphere and the cube";
    // Each object's pixels: those nearer than the wall in a box around it.
    const struct {
        const char* name;
        cv::Rect around;
        double nearest;
        double farthest;
    } objects[] = {{"sphere", {160, 150, 160, 160}, 1250, 1500}, {"cube", {340, 190, 140, 120}, 1730, 2070}};
    for (const auto& object : objects) {
        SCOPED_TRACE(object.name);
        const cv::Mat part = depth(object.around);
        double low = 1e9;
        double high = 0;
        for (int y = 0; y < part.rows; ++y)
            for (int x = 0; x < part.cols; ++x)
                if (const double d = part.at<std::uint16_t>(y, x); d < 2900) {
                    low = std::min(low, d);
                    high = std::max(high, d);
                }
        EXPECT_NEAR(low, object.nearest, 10);
        EXPECT_NEAR(high, object.farthest, 10);
    }
    const cv::Mat bottom = depth.row(399);
    cv::minMaxLoc(bottom, &nearest, &farthest);
    EXPECT_NEAR(nearest, 2000, 10) << "the floor at the bottom edge";

    // The wall in infrared: a checkerboard of two greys, under the projector's dots.
    const cv::Mat infrared = cv::imread((folder / "first-light/infrared.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(infrared.type(), CV_8UC1);
    std::vector<int> counts(256, 0);
    const cv::Mat wall = infrared(cv::Rect(0, 0, 640, 140));
    for (int y = 0; y < wall.rows; ++y)
        for (int x = 0; x < wall.cols; ++x)
            ++counts[wall.at<std::uint8_t>(y, x)];
    std::vector<int> levels(256);
    for (int i = 0; i < 256; ++i)
        levels[i] = i;
    std::partial_sort(levels.begin(), levels.begin() + 4, levels.end(),
                      [&](int a, int b) { return counts[a] > counts[b]; });
    EXPECT_EQ(std::min(levels[0], levels[1]), 60);
    EXPECT_EQ(std::max(levels[0], levels[1]), 200);
    EXPECT_EQ(levels[2], 255) << "the dots on the light squares";
    EXPECT_EQ(levels[3], 160) << "the dots on the dark squares";

    // The colour picture: the red sphere, the green cube, the grey floor (BGR as read).
    const cv::Mat color = cv::imread((folder / "first-light/color.png").string(), cv::IMREAD_COLOR);
    ASSERT_EQ(color.size(), cv::Size(1920, 1080));
    const cv::Vec3b sphere = color.at<cv::Vec3b>(650, 690);
    EXPECT_GT(sphere[2], 2 * std::max(sphere[0], sphere[1])) << sphere;
    const cv::Vec3b cube = color.at<cv::Vec3b>(710, 1280);
    EXPECT_GT(cube[1], 2 * std::max(cube[0], cube[2])) << cube;
    const cv::Vec3b floor = color.at<cv::Vec3b>(1075, 960);
    EXPECT_LE(std::max({floor[0], floor[1], floor[2]}) - std::min({floor[0], floor[1], floor[2]}), 8) << floor;

    // The point cloud's depths, the third number of each point.
    std::ifstream ply(folder / "first-light/pointcloud.ply");
    std::string line;
    while (std::getline(ply, line) && line != "end_header") {
    }
    double low = 1e9;
    double high = 0;
    std::size_t points = 0;
    for (double x, y, z; ply >> x >> y >> z; ++points) {
        low = std::min(low, z);
        high = std::max(high, z);
    }
    EXPECT_EQ(points, 640u * 400u);
    EXPECT_EQ(low, 1250);
    EXPECT_EQ(high, 3000);
}

// A table row's cells, between its outer bars; a bar after a backslash stays in its cell.
std::vector<std::string> cells(const std::string& row)
{
    std::vector<std::string> result;
    std::string cell;
    for (std::size_t i = 1; i < row.size(); ++i) {
        if (row[i] != '|' || row[i - 1] == '\\') {
            cell += row[i];
            continue;
        }
        const auto first = cell.find_first_not_of(' ');
        result.push_back(first == std::string::npos ? "" : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
        cell.clear();
    }
    return result;
}

std::vector<std::string> fileLines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The attributes whose menus list the devices of the machine: their default and menu are
// that machine's, so only their other columns are compared.
std::string withoutMachineDevices(const std::string& line)
{
    for (const char* attribute : {"`opencl`", "`mlcompute`", "`skelcompute`"}) {
        if (!line.starts_with(std::string("| ") + attribute + " |"))
            continue;
        auto c = cells(line);
        if (c.size() == 6)
            c[2] = c[3] = "(this machine's)";
        std::string row = "|";
        for (const auto& cell : c)
            row += " " + cell + " |";
        return row;
    }
    return line;
}

// The messages of the Markdown table under a "Messages" heading: the first word of each code
// span in its first column.
std::vector<std::string> messageNames(const std::vector<std::string>& lines)
{
    static const std::regex span("`([^` ]+)[^`]*`");
    std::vector<std::string> names;
    bool inSection = false;
    for (const auto& line : lines) {
        if (line.starts_with("#"))
            inSection = line.ends_with(" Messages");
        else if (inSection && line.starts_with("| `")) {
            const std::string first = cells(line).front();
            for (std::sregex_iterator it(first.begin(), first.end(), span), end; it != end; ++it)
                if (std::find(names.begin(), names.end(), (*it)[1].str()) == names.end())
                    names.push_back((*it)[1].str());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The reference the section's command wrote must be the one in the repository: a change of
// an attribute's record, label, default, menu or limits, or of what an open box does with
// it, shows here. README.md's table of messages must name each message the box declares.
void checkReference(const kx::test::TempFolder& folder)
{
    const auto written = fileLines(folder / "REFERENCE.md");
    const auto kept = fileLines(source / "REFERENCE.md");
    ASSERT_FALSE(written.empty()) << "the command wrote no REFERENCE.md";
    for (std::size_t i = 0; i < std::max(written.size(), kept.size()); ++i) {
        const std::string now = i < written.size() ? withoutMachineDevices(written[i]) : "(no line)";
        const std::string was = i < kept.size() ? withoutMachineDevices(kept[i]) : "(no line)";
        ASSERT_EQ(now, was) << "REFERENCE.md line " << i + 1
                            << " differs from what the box declares; write it again from the repository root with\n"
                               "build/tools/kxpatch/kxpatch --external build/external/kx.oriel.so examples/reference.kxp";
    }
    EXPECT_EQ(messageNames(fileLines(source / "README.md")), messageNames(written)) << "README.md's table of messages against the box's";
}

struct Example {
    const char* heading;
    // Whether the section's text blocks are its transcript, to be found in the output.
    bool transcript;
    std::function<void(const kx::test::TempFolder&)> check;
};

const Example examples[] = {
    {"Run", true, checkFirstLightPictures},
    {"The runner's own camera", true, {}},
    {"A model of your own", true, {}},
    {"Body tracking", true, {}},
    {"Firmware", true, {}},
    {"A fault", true, {}},
    {"Attributes and messages", true, checkReference},
};

// Named by its heading in test output.
void PrintTo(const Example& example, std::ostream* out)
{
    *out << '"' << example.heading << '"';
}

class ReadmeExample : public ::testing::TestWithParam<Example> {};

TEST_P(ReadmeExample, RunsAsWritten)
{
    const Example& example = GetParam();
    const auto sections = readmeSections();
    ASSERT_TRUE(sections.contains(example.heading)) << "README.md has no section \"" << example.heading << "\"";
    const std::vector<Block>& blocks = sections.at(example.heading);

    kx::test::TempFolder folder;
    layOut(folder);
    std::string printed;
    int ran = 0;
    for (const Block& block : blocks) {
        if (!runsTheRunner(block))
            continue;
        ++ran;
        std::ofstream commands(folder / "commands.sh");
        for (const auto& line : block.lines)
            commands << line << '\n';
        commands.close();
        const auto result =
            kx::test::runShell("cd " + folder.path().string() + " && XDG_DATA_HOME=" + (folder / "home").string() +
                                   " XDG_CACHE_HOME=" + (folder / "cache").string() + " bash -e commands.sh",
                               folder / "err.txt");
        ASSERT_EQ(result.status, 0) << "commands:\n"
                                    << std::ifstream(folder / "commands.sh").rdbuf() << "\nprinted:\n"
                                    << result.out << result.err;
        printed += result.out;
    }
    ASSERT_GT(ran, 0) << "no commands that run the patch runner";

    if (example.transcript) {
        std::vector<std::string> lines;
        std::istringstream out(printed);
        for (std::string line; std::getline(out, line);)
            lines.push_back(normalised(line));
        auto from = lines.begin();
        for (const Block& block : blocks) {
            if (block.info != "text")
                continue;
            for (const auto& shown : block.lines) {
                if (shown.empty() || shown.starts_with("["))
                    continue;
                const auto found = std::find(from, lines.end(), normalised(shown));
                ASSERT_NE(found, lines.end()) << "the README shows, after the lines before it:\n"
                                              << shown << "\nbut the commands printed:\n"
                                              << printed;
                from = found + 1;
            }
        }
    }
    if (example.check)
        example.check(folder);
}

INSTANTIATE_TEST_SUITE_P(Sections, ReadmeExample, ::testing::ValuesIn(examples),
                         [](const ::testing::TestParamInfo<Example>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.heading))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

// Each line of the table of simulated faults, given to the simulated OAK-D Pro as written.
TEST(ReadmeExamples, TheSimulatorTakesEveryFaultForm)
{
    std::string script = "sim config examples/oak-d-pro.json\n";
    int forms = 0;
    bool inSection = false;
    for (const auto& line : fileLines(source / "README.md")) {
        if (line.starts_with("#"))
            inSection = line.ends_with(" Simulated faults");
        else if (inSection && line.starts_with("| `{")) {
            const std::string json = cells(line).front();
            script += "sim faults 184430101C2D3E4F00 " + json.substr(1, json.size() - 2) + "\n";
            ++forms;
        }
    }
    ASSERT_GT(forms, 40) << "README.md has no table of simulated faults";
    kx::test::TempFolder folder;
    layOut(folder);
    std::ofstream(folder / "faults.kxp") << script << "quit\n";
    const auto result = kx::test::runShell("cd " + folder.path().string() +
                                               " && build/tools/kxpatch/kxpatch faults.kxp",
                                           folder / "err.txt");
    ASSERT_EQ(result.status, 0) << result.err;
    std::size_t taken = 0;
    for (std::size_t at = result.out.find(": set {"); at != std::string::npos; at = result.out.find(": set {", at + 1))
        ++taken;
    EXPECT_EQ(taken, static_cast<std::size_t>(forms)) << result.out;
}

// A script shipped in examples/ that no example runs would go unchecked.
TEST(ReadmeExamples, EveryShippedScriptIsRun)
{
    const auto sections = readmeSections();
    std::string commands;
    for (const auto& example : examples)
        if (sections.contains(example.heading))
            for (const auto& block : sections.at(example.heading))
                if (runsTheRunner(block))
                    for (const auto& line : block.lines)
                        commands += line + '\n';
    for (const auto& entry : fs::directory_iterator(source / "examples")) {
        if (entry.path().extension() == ".kxp") {
            EXPECT_NE(commands.find("examples/" + entry.path().filename().string()), std::string::npos)
                << entry.path().filename() << " is run by none of the README's examples";
        }
    }
}

} // namespace
