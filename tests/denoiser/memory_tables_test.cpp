// The memory figures users read (denoiseTV's help, the README, the user guide) held
// against the one statement of the working memory, tvDenoiseWorkingBytes (and
// tvDenoiseSingleWorkingBytes for a single x): every formula written there must be
// one of its shapes (slices side by side, one slice in bands, a volume, coupled
// channels on one thread and on a team; the slices' two in single) within the
// alignment the help allows, the help must give all seven,
// and every worked figure ("2048-by-2048: 139 MB on 4 threads") must be the
// function's for that size, rounded as written; a figure in bytes is the exact
// out-of-memory figure (the working memory and the reports).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tv_denoise.h"

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text from `start` up to `end` (both included), with the help's comment marks
// and every run of white space made one space; empty when either is missing.
std::string region(const std::string& text, const std::string& start, const std::string& end) {
    const std::size_t from = text.find(start);
    const std::size_t to = from == std::string::npos ? from : text.find(end, from);
    if (to == std::string::npos) return {};
    std::string piece = text.substr(from, to + end.size() - from);
    piece = std::regex_replace(piece, std::regex("\n%"), "\n");
    piece = std::regex_replace(piece, std::regex("·"), "*");
    piece = std::regex_replace(piece, std::regex("×"), "-by-");
    return std::regex_replace(piece, std::regex("\\s+"), " ");
}

struct Extents {
    double m, n, p, c, t;
};

// A formula of integers, M, N, P, C, T, + and * with parentheses, as the texts write it.
class Formula {
public:
    explicit Formula(std::string text) : text(std::move(text)) {}

    // Its value, or NaN where the text is no such formula.
    double at(const Extents& e) {
        extents = e;
        at_ = 0;
        const double value = sum();
        return at_ == text.size() ? value : NAN;
    }

    const std::string text;

private:
    void skipSpace() {
        while (at_ < text.size() && text[at_] == ' ') ++at_;
    }
    double sum() {
        double value = product();
        for (skipSpace(); at_ < text.size() && text[at_] == '+'; skipSpace()) {
            ++at_;
            value += product();
        }
        return value;
    }
    double product() {
        double value = factor();
        for (skipSpace(); at_ < text.size() && text[at_] == '*'; skipSpace()) {
            ++at_;
            value *= factor();
        }
        return value;
    }
    double factor() {
        skipSpace();
        if (at_ >= text.size()) return NAN;
        const char c = text[at_++];
        if (c == '(') {
            const double value = sum();
            skipSpace();
            if (at_ >= text.size() || text[at_++] != ')') return NAN;
            return value;
        }
        if (c == 'M') return extents.m;
        if (c == 'N') return extents.n;
        if (c == 'P') return extents.p;
        if (c == 'C') return extents.c;
        if (c == 'T') return extents.t;
        if (c < '0' || c > '9') return NAN;
        double value = c - '0';
        while (at_ < text.size() && text[at_] >= '0' && text[at_] <= '9') value = 10 * value + (text[at_++] - '0');
        return value;
    }

    Extents extents{};
    std::size_t at_ = 0;
};

std::vector<Formula> formulasIn(const std::string& text) {
    std::vector<Formula> formulas;
    const std::regex candidate("[0-9MNPCT(][0-9MNPCT*+() ]*[0-9MNPCT)]");
    for (std::sregex_iterator it(text.begin(), text.end(), candidate), end; it != end; ++it) {
        // Up to its last character outside parentheses (a size may follow it).
        const std::string run = it->str();
        std::size_t length = 0;
        int depth = 0;
        for (std::size_t k = 0; k < run.size() && depth >= 0; ++k) {
            depth += run[k] == '(' ? 1 : (run[k] == ')' ? -1 : 0);
            if (depth == 0 && run[k] != ' ' && run[k] != '*' && run[k] != '+') length = k + 1;
        }
        const std::string found = run.substr(0, length);
        if (found.find('*') != std::string::npos && found.find_first_of("MNPCT") != std::string::npos)
            formulas.emplace_back(found);
    }
    return formulas;
}

enum Shape { sideBySide, inBands, volume, channelsAlone, channelsOnTeam, singleSideBySide, singleInBands,
             singleVolume, shapeCount };
const char* const shapeNames[] = {"slices side by side", "one slice in bands", "a volume",
                                  "channels on one thread", "channels on a team",
                                  "single slices side by side", "one single slice in bands",
                                  "a single volume"};

// slices: P, or for channels C (one colour image).
struct ShapeCase {
    Shape shape;
    std::int32_t rows, cols, slices, threads;
};

// Sizes that each make another term large (a single row or column, many slices, a
// wide image), on one thread and on several.
const ShapeCase shapeCases[] = {
    {sideBySide, 64, 64, 9, 1},     {sideBySide, 64, 64, 9, 4},       {sideBySide, 300, 200, 8, 4},
    {sideBySide, 1, 400000, 1, 1},  {sideBySide, 400000, 1, 1, 1},    {sideBySide, 2048, 2048, 8, 4},
    {sideBySide, 700, 900, 40, 16}, {inBands, 96, 1000, 1, 4},        {inBands, 2048, 2048, 1, 4},
    {inBands, 512, 512, 1, 8},      {inBands, 3000, 5000, 1, 12},     {volume, 128, 192, 3, 1},
    {volume, 128, 192, 3, 4},       {volume, 512, 512, 1, 4},         {volume, 1, 400000, 1, 4},
    {volume, 1, 1, 400000, 1},      {volume, 512, 512, 300, 8},       {volume, 2000, 30, 70, 16},
    {singleSideBySide, 64, 64, 9, 1},     {singleSideBySide, 64, 64, 9, 4},
    {singleSideBySide, 300, 200, 8, 4},   {singleSideBySide, 1, 400000, 1, 1},
    {singleSideBySide, 400000, 1, 1, 1},  {singleSideBySide, 2048, 2048, 8, 4},
    {singleSideBySide, 700, 900, 40, 16}, {singleInBands, 96, 1000, 1, 4},
    {singleInBands, 2048, 2048, 1, 4},    {singleInBands, 512, 512, 1, 8},
    {singleInBands, 3000, 5000, 1, 12},
    {singleVolume, 128, 192, 3, 1},       {singleVolume, 128, 192, 3, 4},
    {singleVolume, 512, 512, 1, 4},       {singleVolume, 1, 400000, 1, 4},
    {singleVolume, 1, 1, 400000, 1},      {singleVolume, 512, 512, 300, 8},
    {singleVolume, 2000, 30, 70, 16},
    {channelsAlone, 64, 64, 3, 1},        {channelsAlone, 1, 400000, 3, 1},
    {channelsAlone, 400000, 1, 4, 1},     {channelsAlone, 512, 768, 2, 1},
    {channelsOnTeam, 300, 400, 3, 4},     {channelsOnTeam, 4000, 6000, 3, 4},
    {channelsOnTeam, 1, 400000, 3, 8},    {channelsOnTeam, 1000, 100, 4, 16},
};

// A call on x of rows x cols x slices (for coupled channels: one colour image of
// `slices` channels).
TVDenoiseSettings settingsOn(TVCoupling coupling, std::int32_t threads, std::int32_t slices) {
    TVDenoiseSettings settings{0.1, 20, 0.0, -HUGE_VAL, TVBoundary::replicate, coupling, threads};
    if (coupling == TVCoupling::channels) settings.channels = slices;
    return settings;
}

TVCoupling couplingOf(Shape shape) {
    if (shape == volume || shape == singleVolume) return TVCoupling::volume;
    return shape == channelsAlone || shape == channelsOnTeam ? TVCoupling::channels : TVCoupling::slices;
}

bool isSingle(Shape shape) {
    return shape == singleSideBySide || shape == singleInBands || shape == singleVolume;
}

// The working memory of a call on a double x (or one of another class, computed in
// double), or on a single x.
std::uint64_t workingBytes(std::int32_t rows, std::int32_t cols, std::int32_t slices,
                           const TVDenoiseSettings& settings, bool single) {
    return single ? tvDenoiseSingleWorkingBytes(rows, cols, slices, settings)
                  : tvDenoiseWorkingBytes(rows, cols, slices, settings);
}

double statedBytes(const ShapeCase& c) {
    return double(workingBytes(c.rows, c.cols, c.slices, settingsOn(couplingOf(c.shape), c.threads, c.slices),
                               isSingle(c.shape)));
}

// The alignment the help allows beside its formulas: per block of arrays (one per
// thread side by side, else one).
constexpr double alignmentSlack = 32768.0;

// Whether the formula gives the function's figure for every case of the shape.
bool formulaIsShape(Formula& formula, Shape shape) {
    for (const ShapeCase& c : shapeCases) {
        if (c.shape != shape) continue;
        const TVCoupling coupling = couplingOf(shape);
        const double team =
            tvDenoiseTeamSize(c.rows, c.cols, c.slices, settingsOn(coupling, c.threads, c.slices));
        const double p = coupling == TVCoupling::channels ? 1.0 : double(c.slices);
        const double colours = coupling == TVCoupling::channels ? double(c.slices) : 1.0;
        const double written = formula.at({double(c.rows), double(c.cols), p, colours, team});
        const double slack = shape == sideBySide || shape == singleSideBySide ? team * alignmentSlack : alignmentSlack;
        if (!(std::fabs(written - statedBytes(c)) < slack)) return false;
    }
    return true;
}

struct Document {
    const char* name;
    std::string path;
    const char* start;
    const char* end;
};

const Document documents[] = {
    {"help", TVMEX_SOURCE_DIR "/matlab/denoiseTV.m", "%   Memory", "%   See also"},
    {"README", TVMEX_SOURCE_DIR "/README.md", "`denoiseTV`, for a team of T threads", "`help denoiseTV`)"},
    {"user guide", TVMEX_SOURCE_DIR "/docs/user-guide.md", "- `denoiseTV`:", "`help denoiseTV`)"},
};

TEST(MemoryTables, EveryFormulaIsAShapeOfTheStatedMemory) {
    for (const Document& doc : documents) {
        SCOPED_TRACE(doc.name);
        const std::string text = region(fileText(doc.path), doc.start, doc.end);
        ASSERT_FALSE(text.empty()) << doc.path << ": no part from " << doc.start << " to " << doc.end;
        std::vector<Formula> formulas = formulasIn(text);
        EXPECT_FALSE(formulas.empty());
        bool given[shapeCount] = {};
        for (Formula& formula : formulas) {
            bool known = false;
            for (int shape = 0; shape < shapeCount; ++shape) {
                if (!formulaIsShape(formula, Shape(shape))) continue;
                known = given[shape] = true;
            }
            EXPECT_TRUE(known) << formula.text << " is no shape of tvDenoiseWorkingBytes";
        }
        if (std::string(doc.name) == "help") {
            for (int shape = 0; shape < shapeCount; ++shape)
                EXPECT_TRUE(given[shape]) << "the help gives no formula for " << shapeNames[shape];
        }
    }
}

// "512-by-512-by-300: 3.78 GB on 8 threads", "806175232 bytes on 4": the size last
// named before the figure (for 'channels' M-by-N-by-C); the coupling, or 'native'
// (a single x in single), last named before the size.
TEST(MemoryTables, EveryWorkedFigureIsTheStatedMemory) {
    const std::regex size("(\\d+)-by-(\\d+)(?:-by-(\\d+))?");
    const std::regex figure("(\\d+(?:\\.(\\d+))?) (MB|GB|bytes) on (\\d+)");
    int figures = 0;
    for (const Document& doc : documents) {
        SCOPED_TRACE(doc.name);
        const std::string text = region(fileText(doc.path), doc.start, doc.end);
        ASSERT_FALSE(text.empty()) << doc.path;
        for (std::sregex_iterator it(text.begin(), text.end(), figure), end; it != end; ++it) {
            const std::smatch& f = *it;
            const std::string before = text.substr(0, static_cast<std::size_t>(f.position(0)));
            std::smatch lastSize;
            for (std::sregex_iterator s(before.begin(), before.end(), size), end; s != end; ++s) lastSize = *s;
            ASSERT_FALSE(lastSize.empty()) << "no size before " << f.str();
            const std::size_t sizeAt = static_cast<std::size_t>(lastSize.position(0));
            const char* const markers[] = {"'slices'", "'volume'", "'native'", "'channels'",
                                           "a single volume"};
            int marker = -1;
            std::size_t markerAt = 0;
            for (int k = 0; k < 5; ++k) {
                const std::size_t at = before.rfind(markers[k], sizeAt);
                if (at != std::string::npos && (marker < 0 || at > markerAt)) {
                    marker = k;
                    markerAt = at;
                }
            }
            ASSERT_GE(marker, 0) << "no coupling named before " << f.str();
            const bool single = marker == 2 || marker == 4;
            const std::int32_t rows = std::stoi(lastSize[1].str());
            const std::int32_t cols = std::stoi(lastSize[2].str());
            const std::int32_t slices = lastSize[3].matched ? std::stoi(lastSize[3].str()) : 1;
            const TVCoupling coupling =
                marker == 1 || marker == 4 ? TVCoupling::volume
                                           : (marker == 3 ? TVCoupling::channels : TVCoupling::slices);
            const std::uint64_t working =
                workingBytes(rows, cols, slices, settingsOn(coupling, std::stoi(f[4].str()), slices), single);
            SCOPED_TRACE(lastSize.str() + ": " + f.str());
            ++figures;
            if (f[3].str() == "bytes") {
                const std::uint64_t reports =
                    std::uint64_t(tvReportCount(slices, coupling, settingsOn(coupling, 1, slices).channels)) *
                    sizeof(TVDenoiseReport);
                EXPECT_EQ(std::stoull(f[1].str()), working + reports);
                continue;
            }
            const double unit = f[3].str() == "MB" ? 1e6 : 1e9;
            const double lastDigit = std::pow(10.0, -double(f[2].length()));
            EXPECT_LE(std::fabs(double(working) / unit - std::stod(f[1].str())), lastDigit / 2)
                << working << " bytes";
        }
    }
    EXPECT_GE(figures, 6) << "the figures were not found";
}

// "a single X computed in double: the double figure and 16 bytes per element".
TEST(MemoryTables, ASingleXInDoubleAddsWhatTheHelpSays) {
    const std::string text = region(fileText(documents[0].path), documents[0].start, documents[0].end);
    std::smatch said;
    ASSERT_TRUE(std::regex_search(text, said, std::regex("the double figure and (\\d+) bytes per element")));
    const std::uint64_t perElement = std::stoull(said[1].str());
    for (const ShapeCase& c : shapeCases) {
        TVDenoiseSettings inDouble = settingsOn(couplingOf(c.shape), c.threads, c.slices);
        inDouble.singleInDouble = true;
        const std::uint64_t elements = std::uint64_t(c.rows) * c.cols * c.slices;
        EXPECT_EQ(tvDenoiseSingleWorkingBytes(c.rows, c.cols, c.slices, inDouble),
                  tvDenoiseWorkingBytes(c.rows, c.cols, c.slices, inDouble) + perElement * elements)
            << c.rows << "x" << c.cols << "x" << c.slices;
    }
}

}  // namespace
