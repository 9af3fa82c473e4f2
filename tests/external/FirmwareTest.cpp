// The firmware message through the host on simulated cameras: the forms it answers, the
// agreement it asks for and checks, the version rows, and both updates with their progress
// display, which every failure leaves stopped.
#include "OwnClassOnCameras.h"
#include "external/BuildIdentity.h"
#include "external/FirmwareConsent.h"
#include "external/MaxDepthSensor.h"
#include "external/ModuleStartup.h"
#include "platform/max/Host.h"
#include "sensor/FirmwareFixture.h"
#include "support/ProgressRecord.h"
#include "support/Sha1.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kx::test::poeAddress;
using kx::test::poeId;
using kxhost::Event;
using kxhost::EventKind;
using Report = std::pair<std::uint64_t, std::string>;

// Every agreement starts with this acknowledgement text, then " ESIGN " and an 8-character code.
// That makes an agreement 89 + 7 + 8 = 104 characters long, as the exact-agreement test checks.
const std::string sentence{kx::firmwareAcknowledgement};
// These are the texts a progress record reports when a stage begins. The expected report lists
// pair them with the percentage at which they first appear, and every other report carries an
// empty text.
const std::string preparing{kx::Sensor::firmwareText::preparing};
const std::string updating{kx::Sensor::firmwareText::updating};
const std::string verifying{kx::Sensor::firmwareText::verifying};
const std::string success{kx::Sensor::firmwareText::success};

// 2024-03-01 (day 19783 since 1970) at the given time of day, UTC.
std::chrono::system_clock::time_point march1st(std::chrono::nanoseconds timeOfDay)
{
    // The cast truncates the nanosecond sum to the clock's own tick. So march1st(24h - 1us) still
    // falls on day 19783, and march1st(24h) is the first instant of day 19784.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(24h * 19783 + timeOfDay));
}

// firmware() builds its atoms with this, so each word reaches the box as a symbol whatever it
// reads like. A word such as "1.3" or an agreement with spaces stays one symbol atom.
t_atom sym(const std::string& text)
{
    t_atom a{};
    atom_setsym(&a, gensym(text.c_str()));
    return a;
}

// What the box did in answer to one message.
struct Answer {
    // These are error-level posts, each with at most one trailing newline removed.
    std::vector<std::string> errors;
    std::vector<std::string> posts;
    // Outlet messages as "N selector atoms...".
    std::vector<std::string> outlets;
    // True only when the box neither posted anything at any level nor sent from any outlet.
    bool empty() const { return errors.empty() && posts.empty() && outlets.empty(); }
};

// This fixture runs one box class against simulated cameras registered under poeId and poeAddress.
// It swaps the box's firmware services for test-controlled clock, progress and timing hooks.
class FirmwareMessage : public kx::test::OwnClassOnCameras {
protected:
    // The confirmation code hashes the host's Max version, so each test starts from this value. It
    // also clears the disabled flag that one test sets, so it can't refuse messages in the next
    // test.
    FirmwareMessage()
    {
        kx::moduleDisabled = false;
        host->setMaxVersion(0x0901);
    }
    // Teardown clears the disabled flag again and leaves the host at version 0x0900.
    ~FirmwareMessage() override
    {
        kx::moduleDisabled = false;
        host->setMaxVersion(0x0900);
    }

    // The faults callback edits the spec before registration, so the camera carries its faults
    // from the first lookup on. With no callback, the preset stands unchanged.
    daisim::DeviceHandle addCamera(const char* preset = "oakdpropoe",
                                   const std::function<void(daisim::Faults&)>& faults = {})
    {
        auto s = spec(poeId, poeAddress, preset);
        if (faults)
            faults(s.faults);
        return daisim::registry().add(s);
    }

    // A box whose updates run on the test's day, show their progress in a record each, and
    // move `camera` on at their pauses.
    kxhost::Box newBox(const daisim::DeviceHandle& camera, std::chrono::milliseconds liveDataLimit = 30s)
    {
        // If the host fails to make the box, the failed expectation is recorded and the empty box
        // is returned, so the test fails rather than crashes.
        kxhost::Box box = host->newBox("kx.oriel");
        EXPECT_TRUE(box);
        if (!box)
            return box;
        // These three hooks are set before any message is sent. utcNow reads the fixture's `now`,
        // so tests choose the consent day. progressSink adds one record per display, so
        // records.size() counts displays started. timing steps `camera` at each pause, giving up
        // after liveDataLimit.
        auto& services = sensor(box).firmwareServices;
        services.utcNow = [this] { return now; };
        services.progressSink = [this] {
            // Each record sits behind a unique_ptr, so its address stays put when the vector grows
            // for a later update.
            records.push_back(std::make_unique<kx::test::ProgressRecord>());
            return records.back()->sink();
        };
        services.timing = kx::test::steppedTiming(camera, std::make_shared<kx::test::Pauses>(), liveDataLimit);
        return box;
    }

    static MaxDepthSensor& sensor(const kxhost::Box& box) { return kx::test::sensorOf(box); }

    // This notes the recorder's last sequence before sending, then sorts only the events that
    // followed. An outlet event loses its line's first word and gains its outlet number. For
    // example, a line for outlet 3 reading "W firmware version X" becomes "3 firmware version X".
    static Answer answer(const std::function<void()>& send)
    {
        const std::uint64_t from = kxhost::recorder().lastSequence();
        send();
        Answer a;
        for (const Event& e : kxhost::recorder().eventsSince(from)) {
            if (e.kind == EventKind::outlet) {
                a.outlets.push_back(std::to_string(e.outlet) + " " + e.line.substr(e.line.find(' ') + 1));
            } else if (e.kind == EventKind::post) {
                // Only one trailing newline is stripped, matching how console streams end their
                // lines.
                std::string text = e.text;
                if (!text.empty() && text.back() == '\n')
                    text.pop_back();
                (e.level == kxhost::PostLevel::error ? a.errors : a.posts).push_back(text);
            }
        }
        return a;
    }
    // The text is parsed by the host, so number-like words may arrive as numbers; the USB-port
    // test depends on this.
    static Answer sendText(kxhost::Box& box, const std::string& message)
    {
        return answer([&] { box.sendText(message); });
    }
    // The selector "firmware" is sent with one symbol atom per word. This lets an agreement
    // containing spaces and quotes-worthy text arrive as a single atom.
    static Answer firmware(kxhost::Box& box, const std::vector<std::string>& words)
    {
        std::vector<t_atom> atoms;
        for (const auto& w : words)
            atoms.push_back(sym(w));
        return answer([&] { box.send("firmware", atoms); });
    }

    // The agreement the error of an update without one quotes (first of the quoted texts).
    static std::string quotedAgreement(const Answer& a)
    {
        if (a.errors.size() != 1)
            return "<" + std::to_string(a.errors.size()) + " errors>";
        const std::string& e = a.errors.front();
        const auto first = e.find('"');
        // When no opening quote exists, the search for a closing quote is skipped, which avoids
        // computing npos + 1.
        const auto last = first == std::string::npos ? first : e.find('"', first + 1);
        return last == std::string::npos ? "<none>" : e.substr(first + 1, last - first - 1);
    }

    // Asks for the agreement, then sends it back.
    Answer agreeAndUpdate(kxhost::Box& box, const std::string& id, const std::string& kind)
    {
        // The first call has no agreement, so it is refused with today's agreement quoted. The
        // second call sends that text back as the fourth atom. If the first call produced no
        // quote, the placeholder is sent instead and is refused.
        const std::string agreement = quotedAgreement(firmware(box, {"update", id, kind}));
        return firmware(box, {"update", id, kind, agreement});
    }

    static std::string versionText()
    {
        const auto id = kx::readBuildIdentity();
        // The format is the class version, "+", then the first four build-identity bytes as
        // two-digit lower-case hex. For example, bytes 0x0a 0x1b 0x2c 0x3d give "+0a1b2c3d". at()
        // throws if the identity is shorter than four bytes.
        return fmt::format("{}+{:02x}{:02x}{:02x}{:02x}", KX_ORIEL_VERSION, id.at(0), id.at(1), id.at(2), id.at(3));
    }

    static std::string dump(kxhost::Box& box, const std::string& line)
    {
        // The dump outlet is the box's last outlet. With four outlets, a row is expected as "3
        // firmware ...".
        return std::to_string(box.outletCount() - 1) + " " + line;
    }

    // The default is noon of day 19783; tests move it across midnight to change the consent day.
    std::chrono::system_clock::time_point now = march1st(12h);
    std::vector<std::unique_ptr<kx::test::ProgressRecord>> records;
    // Members initialise in declaration order, so home_ exists before dataHome_ reads its path.
    // While the fixture lives, XDG_DATA_HOME points into this test's own folder.
    kx::test::TempFolder home_;
    kx::test::ScopedEnv dataHome_{"XDG_DATA_HOME", home_.path().string()};
};

// A form it does not take (a word missing, unknown or of another type) is answered with one
// error naming the forms it takes, and touches nothing.
TEST_F(FirmwareMessage, FormsItDoesNotTakeAreAnsweredWithTheFormsItTakes)
{
    auto camera = addCamera();
    auto box = newBox(camera);
    const std::string usage = "Invalid firmware message: takes version ID, or update ID KIND (imu or bootloader)";
    // Each message is either missing a word, has an unknown or capitalised word, has a word of
    // another type, or has one word too many. Every one must get the same usage error.
    for (const char* message : {"firmware", "firmware version", "firmware version ID extra", "firmware update",
                                "firmware update ID", "firmware frobnicate", "firmware frobnicate ID imu",
                                "firmware refresh ID imu", "firmware 5 5 5", "firmware 1 ID", "firmware VERSION ID",
                                "firmware 2.5", "firmware version ID imu extra"}) {
        SCOPED_TRACE(message);
        std::string text = message;
        // Only the first "ID" is replaced by the camera id; none of these messages holds two.
        if (const auto at = text.find("ID"); at != std::string::npos)
            text.replace(at, 2, poeId);
        const Answer a = sendText(box, text);
        EXPECT_EQ(a.errors, std::vector<std::string>{usage});
        EXPECT_TRUE(a.posts.empty());
        EXPECT_TRUE(a.outlets.empty());
    }
    // No lookups shows the form is refused before any camera is searched for.
    EXPECT_TRUE(camera.lookups().empty()) << "no camera was even looked for";
    EXPECT_TRUE(records.empty());
}

// The question repeats the id and the kind as the patch sent them, and the refusal of a kind
// it does not take repeats that kind, cut as every echo of a patch's text is: one console
// line, however long they were.
TEST_F(FirmwareMessage, TheAgreementQuestionCutsALongIdAndKind)
{
    auto camera = addCamera();
    auto box = newBox(camera);
    // The id is 100000 digits long, but the echo keeps its first 256 characters and appends "...".
    // That keeps the question on one console line.
    const std::string longId(100000, '7');
    const std::string longKind(300, 'k');
    const std::string cut = std::string(256, '7') + "...";
    const std::string cutKind = std::string(256, 'k') + "...";

    // Even an over-long id gets the agreement question, because the form is valid; only the echo
    // is cut.
    const Answer a = firmware(box, {"update", longId, "imu"});
    ASSERT_EQ(a.errors.size(), 1u);
    const std::string agreement = quotedAgreement(a);
    EXPECT_EQ(agreement.substr(0, sentence.size()), sentence);
    EXPECT_EQ(a.errors.front(), "Resend with your agreement: firmware update " + cut + " imu \"" + agreement + "\"");
    EXPECT_TRUE(a.outlets.empty());

    // A kind of 300 characters is refused, and its echo is cut the same way as the id.
    const Answer kind = firmware(box, {"update", poeId, longKind});
    EXPECT_EQ(kind.errors, std::vector<std::string>{"Firmware management not available " + poeId + " " + cutKind +
                                                    ": takes update ID imu, or update ID bootloader"});
    EXPECT_TRUE(kind.outlets.empty());
    EXPECT_TRUE(camera.lookups().empty());
    EXPECT_TRUE(records.empty());
}

TEST_F(FirmwareMessage, ADisabledModuleRefusesEveryFormFirst)
{
    auto camera = addCamera();
    auto box = newBox(camera);
    // The flag is set after the box exists; the fixture's destructor clears it again.
    kx::moduleDisabled = true;
    for (const std::string& message : std::vector<std::string>{"firmware", "firmware nonsense",
                                                                "firmware version " + poeId,
                                                                "firmware update " + poeId + " imu"}) {
        SCOPED_TRACE(message);
        const Answer a = sendText(box, message);
        // Even the bare and nonsense forms get the disabled error, not the usage error, so this
        // check comes before parsing.
        EXPECT_EQ(a.errors, std::vector<std::string>{"kx.oriel has been disabled due to previously reported problems"});
        EXPECT_TRUE(a.outlets.empty());
    }
    EXPECT_TRUE(camera.lookups().empty());
}

TEST_F(FirmwareMessage, VersionRowsGoOutOfTheDumpOutletInOrder)
{
    auto camera = addCamera();
    auto box = newBox(camera);
    // Both names reach the same camera. Each row echoes the id as the patch sent it, with the
    // bootloader row before the IMU row.
    for (const std::string& id : {poeId, poeAddress}) {
        const Answer a = sendText(box, "firmware version " + id);
        EXPECT_TRUE(a.errors.empty());
        EXPECT_EQ(a.outlets, (std::vector<std::string>{
                                 dump(box, "firmware version " + id + " bootloader factory-network 0.0.24 update 0.0.28"),
                                 dump(box, "firmware version " + id + " imu BMI270 3.1.0 update 3.2.0")}));
    }
    // No simulated camera answers to this id.
    const Answer unknown = sendText(box, "firmware version 00000000000000FFFF");
    EXPECT_EQ(unknown.errors, std::vector<std::string>{"Sensor not found"});
    EXPECT_TRUE(unknown.outlets.empty());

    // The same id is re-registered as a preset without an IMU. The empty answer shows it yields
    // neither rows nor an error.
    daisim::registry().clear();
    addCamera("oakdlite");
    EXPECT_TRUE(sendText(box, "firmware version " + poeId).empty()) << "no IMU and nothing flashed: no rows";
}

// The camera this box has open is held by it, so nothing could find it to ask: the box says
// so, by whichever id the patch names it, until it is closed.
TEST_F(FirmwareMessage, TheCameraThisBoxHasOpenIsRefusedUntilItIsClosed)
{
    auto camera = addCamera();
    auto box = newBox(camera);
    // depthmap 1 is set so the open has an output to run before the firmware message is tried.
    sendText(box, "depthmap 1");
    // The box answers the open on the dump outlet; "open 1" is the success reply.
    ASSERT_EQ(sendText(box, "open " + poeId).outlets, std::vector<std::string>{dump(box, "open 1")});
    for (const std::string& id : {poeId, poeAddress}) {
        // Each form is paired with its words, so the refusal can name which message to send again.
        for (const auto& [form, words] : {std::pair{"version", "version " + id}, {"update", "update " + id + " imu"}}) {
            const Answer a = sendText(box, "firmware " + words);
            EXPECT_EQ(a.errors, std::vector<std::string>{"Sensor " + id + " is open in this box: close it, then send "
                                                         "firmware " + form + " again"});
            EXPECT_TRUE(a.outlets.empty());
        }
    }
    sendText(box, "close");
    // Once closed, the camera can be asked again and gives its two version rows.
    EXPECT_EQ(sendText(box, "firmware version " + poeId).outlets.size(), 2u);
}

TEST_F(FirmwareMessage, TheConfirmationCodeIsTheSha1OfItsPartsInOrder)
{
    auto camera = addCamera();
    auto box = newBox(camera);
    const std::string version = versionText();
    // A negative Max version is included to show it enters the hash as signed decimal text ("-2"),
    // just as 0x0901 enters as "2305".
    for (const short maxVersion : {short{0x0901}, short{-2}}) {
        for (const std::string kind : {"imu", "bootloader"}) {
            SCOPED_TRACE(fmt::format("{} {}", maxVersion, kind));
            host->setMaxVersion(maxVersion);
            // The hashed bytes are, in order: id, kind, the sentence, class name, version text,
            // Max version and day number. The code is the first 8 hex characters of their SHA-1.
            const std::string bytes = poeId + kind + sentence + "kx.oriel" + version + std::to_string(maxVersion) + "19783";
            const std::string code = kx::test::sha1Hex(bytes).substr(0, 8);
            const std::string agreement = sentence + " ESIGN " + code;
            const Answer a = firmware(box, {"update", poeId, kind});
            EXPECT_EQ(a.errors, std::vector<std::string>{"Resend with your agreement: firmware update " + poeId + " " +
                                                         kind + " \"" + agreement + "\""});
            EXPECT_TRUE(a.outlets.empty());
            // The box's own code function must agree when given the same parts directly.
            EXPECT_EQ(kx::confirmationCode({poeId, kind, version, maxVersion, 19783}), code);
        }
    }
    // The known SHA-1 of "abc" checks the test's hash helper itself.
    EXPECT_EQ(kx::test::sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d") << "the reference itself";
    EXPECT_TRUE(records.empty()) << "nothing is shown before the agreement";
    EXPECT_FALSE(camera.isOpen());

    // Another way of naming the same camera is another agreement.
    host->setMaxVersion(0x0901);
    // The id text is hashed, so naming the camera by address instead of id yields a different
    // code.
    EXPECT_NE(quotedAgreement(firmware(box, {"update", poeId, "imu"})),
              quotedAgreement(firmware(box, {"update", poeAddress, "imu"})));
}

// A patch reads a USB port such as 1.3 as a float; it still names the port.
TEST_F(FirmwareMessage, AUsbPortTypedAsANumberNamesThePort)
{
    // The camera's USB port is "1.3", which the text parser reads as a float.
    daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"));
    auto box = newBox(daisim::registry().at("0000000000000000A1"));
    EXPECT_EQ(sendText(box, "firmware version 1.3").outlets,
              std::vector<std::string>{dump(box, "firmware version 1.3 imu BMI270 3.2.0 no-update 3.2.0")});
    const Answer a = sendText(box, "firmware update 1.3 imu");
    ASSERT_EQ(a.errors.size(), 1u);
    // rfind at position 0 is a starts-with test; the code after the quote varies.
    EXPECT_EQ(a.errors.front().rfind("Resend with your agreement: firmware update 1.3 imu \"", 0), 0u) << a.errors.front();
}

TEST(ConsentDay, CountsWholeUtcDaysSince1970)
{
    using std::chrono::system_clock;
    // The clock's epoch is day 0.
    EXPECT_EQ(kx::consentDay(system_clock::time_point{}), 0);
    EXPECT_EQ(kx::consentDay(march1st(0ns)), 19783);
    // The last microsecond of a day still belongs to it; the next day begins exactly at 24h.
    EXPECT_EQ(kx::consentDay(march1st(24h - 1us)), 19783);
    EXPECT_EQ(kx::consentDay(march1st(24h)), 19784);
    EXPECT_EQ(kx::agreementText("0123abcd"), sentence + " ESIGN 0123abcd");
    EXPECT_EQ(sentence.size(), 89u);
}

TEST_F(FirmwareMessage, AnAgreementHoldsForTheDayItWasGivenOnly)
{
    auto camera = addCamera();
    auto box = newBox(camera);
    // The agreement is requested one second before the day ends.
    now = march1st(23h + 59min + 59s);
    const std::string given = quotedAgreement(firmware(box, {"update", poeId, "bootloader"}));

    now = march1st(24h);
    // At midnight the same text is refused and a new agreement is quoted, and nothing is displayed
    // or sent.
    const Answer nextDay = firmware(box, {"update", poeId, "bootloader", given});
    const std::string renewed = quotedAgreement(nextDay);
    EXPECT_NE(renewed, given);
    EXPECT_EQ(renewed.substr(0, sentence.size()), sentence);
    EXPECT_TRUE(nextDay.outlets.empty());
    EXPECT_TRUE(records.empty());

    // The clock is moved back to the day the agreement was given. Only the day counts, so the old
    // agreement now passes and the update runs.
    now = march1st(23h + 59min + 59s + 500ms);
    const Answer sameDay = firmware(box, {"update", poeId, "bootloader", given});
    EXPECT_TRUE(sameDay.errors.empty()) << sameDay.errors.front();
    EXPECT_EQ(sameDay.posts, std::vector<std::string>{"Firmware update success"});
    EXPECT_EQ(sameDay.outlets, std::vector<std::string>{dump(box, "firmware update " + poeId + " bootloader 1")});
}

// An agreement that is not today's text byte for byte is refused with the one to send, why it
// differs and the agreement's form; nothing is shown and no camera is looked for.
TEST_F(FirmwareMessage, AnythingButTheExactAgreementIsRefusedWithTheOneToSendAndWhy)
{
    auto camera = addCamera();
    auto box = newBox(camera);
    const std::string agreement = quotedAgreement(firmware(box, {"update", poeId, "imu"}));
    ASSERT_EQ(agreement.size(), sentence.size() + 7 + 8);
    const std::string code = agreement.substr(agreement.size() - 8);
    std::string lowerFirst = agreement;
    // Changing only the first character makes the sentence differ.
    lowerFirst[0] = 'i';
    std::string lowerEsign = agreement;
    // The five characters after the sentence's trailing space, the word ESIGN, are replaced with
    // lower case.
    lowerEsign.replace(sentence.size() + 1, 5, "esign");
    std::string upperCode = agreement;
    // Upper-casing the code's hex letters must make it differ, since matching is byte for byte.
    for (std::size_t i = agreement.size() - 8; i < agreement.size(); ++i)
        upperCode[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upperCode[i])));
    const std::string form = " (the agreement is the sentence, \" ESIGN \" and the code, all inside the quotes)";
    const std::string sentenceDiffers = "its sentence differs from the one quoted";
    const std::string codeDiffers = "its code differs from the one quoted";
    const std::string codeMissing = "its code is missing";
    const std::string notToday = "its code is not today's for this camera and kind: the code changes every day at "
                                 "00:00 UTC and with each build and Max version";
    const struct {
        std::vector<std::string> words;
        std::string why;
    } cases[] = {
        {{"update", poeId, "imu", agreement + " "}, "something follows its code"},
        {{"update", poeId, "imu", " " + agreement}, sentenceDiffers},
        {{"update", poeId, "imu", lowerFirst}, sentenceDiffers},
        {{"update", poeId, "imu", code}, sentenceDiffers},
        {{"update", poeId, "imu", lowerEsign}, "\" ESIGN \" and the code must follow the sentence"},
        {{"update", poeId, "imu", agreement.substr(0, agreement.size() - 1)}, codeDiffers},
        {{"update", poeId, "imu", upperCode}, codeDiffers},
        {{"update", poeId, "imu", sentence}, codeMissing},
        {{"update", poeId, "imu", sentence + " ESIGN"}, codeMissing},
        {{"update", poeId, "imu", sentence + " ESIGN "}, codeMissing},
        {{"update", poeAddress, "imu", agreement}, notToday},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} [{}]", c.words[1], c.words[2], c.words[3]));
        const Answer a = firmware(box, c.words);
        // The agreement expected in each refusal is fetched for that case's own id. So the
        // poeAddress case, sent poeId's agreement, is told the code is not today's for this
        // camera.
        const std::string expected = quotedAgreement(firmware(box, {"update", c.words[1], c.words[2]}));
        EXPECT_EQ(a.errors, std::vector<std::string>{"Resend with your agreement: firmware update " + c.words[1] + " " +
                                                     c.words[2] + " \"" + expected + "\"; " + c.why + form});
        EXPECT_TRUE(a.outlets.empty());
    }
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(camera.lookups().empty());
}

// What could never be updated is refused at once with the forms the message takes: another
// kind (kinds are lower case), a bootloader update of a camera that does not wait in its
// network bootloader, an atom after the agreement (most often its code, typed after the
// closing quote). No agreement is asked for, whether one came or not, and nothing is shown.
TEST_F(FirmwareMessage, WhatCouldNeverBeUpdatedIsRefusedBeforeAnyAgreement)
{
    const std::string waitingOnly =
        ": a bootloader update (update ID bootloader) takes a camera waiting in its network bootloader";
    const std::string extraAtoms = "Invalid firmware message: takes update ID KIND \"AGREEMENT\", the agreement one "
                                   "text in quotes with its code inside them, and nothing after it";
    const auto kinds = [](const std::string& kind) {
        return "Firmware management not available " + poeId + " " + kind +
               ": takes update ID imu, or update ID bootloader";
    };
    const struct {
        const char* name;
        const char* preset;
        std::function<void(daisim::Faults&)> faults;
        std::string kind;
        std::vector<std::string> after; // the atoms after the kind
        std::string error;
    } cases[] = {
        {"another kind", "oakdpropoe", {}, "bogus", {}, kinds("bogus")},
        {"another kind, agreed", "oakdpropoe", {}, "bogus", {sentence + " ESIGN 0123abcd"}, kinds("bogus")},
        {"a kind in capitals", "oakdpropoe", {}, "IMU", {}, kinds("IMU")},
        {"a kind capitalised", "oakdpropoe", {}, "Bootloader", {}, kinds("Bootloader")},
        {"the bootloader of a USB camera", "oakd", {}, "bootloader", {},
         "Device has no firmware or it is not ready to connect " + poeId + waitingOnly},
        {"the bootloader of a USB camera, agreed", "oakd", {}, "bootloader", {sentence + " ESIGN 0123abcd"},
         "Device has no firmware or it is not ready to connect " + poeId + waitingOnly},
        {"a USB bootloader", "oakdpropoe",
         [](daisim::Faults& f) { f.bootloaderType = dai::DeviceBootloader::Type::USB; }, "bootloader", {},
         "Firmware update not supported " + poeId + " bootloader" + waitingOnly},
        {"the code after the closing quote", "oakdpropoe", {}, "imu", {sentence + " ESIGN", "0123abcd"}, extraAtoms},
        {"an atom after the agreement", "oakdpropoe", {}, "bootloader", {sentence + " ESIGN 0123abcd", "yes"},
         extraAtoms},
        {"two atoms after the agreement", "oakd", {}, "imu", {sentence + " ESIGN 0123abcd", "yes", "really"},
         extraAtoms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a single camera with its own preset and faults, and an empty
        // record list.
        daisim::registry().clear();
        records.clear();
        auto camera = addCamera(c.preset, c.faults);
        auto box = newBox(camera);
        // The words are "update", the id and the kind, followed by whatever atoms the case adds.
        std::vector<std::string> words{"update", poeId, c.kind};
        words.insert(words.end(), c.after.begin(), c.after.end());
        const Answer a = firmware(box, words);
        EXPECT_EQ(a.errors, std::vector<std::string>{c.error});
        EXPECT_TRUE(a.posts.empty());
        EXPECT_TRUE(a.outlets.empty());
        EXPECT_TRUE(records.empty()) << "nothing is shown";
        // The camera is never opened, showing these are refused before any connection.
        EXPECT_FALSE(camera.isOpen());
    }
}

TEST_F(FirmwareMessage, TheBootloaderUpdateShowsEachStepAndReportsSuccess)
{
    auto camera = addCamera();
    auto box = newBox(camera);
    // This is the full two-step exchange: get the quoted agreement, then resend it.
    const Answer a = agreeAndUpdate(box, poeId, "bootloader");
    EXPECT_TRUE(a.errors.empty());
    EXPECT_EQ(a.posts, std::vector<std::string>{"Firmware update success"});
    EXPECT_EQ(a.outlets, std::vector<std::string>{dump(box, "firmware update " + poeId + " bootloader 1")});
    ASSERT_EQ(records.size(), 1u);
    const auto& record = *records.front();
    EXPECT_TRUE(record.startedThenStopped());
    // One record reports every percentage in order, with text only where a stage begins. Here
    // "updating" appears at 35, the same percentage as the empty report after it.
    const std::vector<Report> expected{{5, preparing}, {15, ""}, {25, ""}, {35, updating}, {35, ""}, {46, ""},
                                       {57, ""}, {68, ""}, {80, ""}, {81, verifying}, {82, ""}, {83, ""},
                                       {84, ""}, {85, ""}, {95, ""}, {100, success}};
    EXPECT_EQ(record.reports(), expected);
    const auto& events = record.events();
    ASSERT_GE(events.size(), 4u);
    // The display first receives the class name as title and "Firmware update" as subtitle. The
    // preparing text follows, and only then is it started.
    EXPECT_EQ(events[0].text, "kx.oriel");
    EXPECT_EQ(events[1].text, "Firmware update");
    EXPECT_EQ(events[2].text, preparing);
    EXPECT_EQ(events[3].kind, kx::test::ProgressEvent::Kind::start);
    // After the update, the bootloader row reads user-network 0.0.28 with no-update. Before the
    // update it read factory-network 0.0.24 with an update to 0.0.28.
    EXPECT_EQ(sendText(box, "firmware version " + poeId).outlets.front(),
              dump(box, "firmware version " + poeId + " bootloader user-network 0.0.28 no-update 0.0.28"));
}

TEST_F(FirmwareMessage, TheImuUpdateShowsEachStepAndReportsSuccess)
{
    auto camera = addCamera();
    auto box = newBox(camera);
    // The IMU update is sent by address, while the version check afterwards uses the id.
    const Answer a = agreeAndUpdate(box, poeAddress, "imu");
    EXPECT_TRUE(a.errors.empty()) << a.errors.front();
    EXPECT_EQ(a.posts, std::vector<std::string>{"Firmware update success"});
    EXPECT_EQ(a.outlets, std::vector<std::string>{dump(box, "firmware update " + poeAddress + " imu 1")});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records.front()->startedThenStopped());
    const std::vector<Report> expected{{5, preparing}, {15, ""}, {25, updating}, {34, ""}, {43, ""}, {52, ""},
                                       {61, ""}, {70, ""}, {71, verifying}, {72, ""}, {73, ""}, {74, ""},
                                       {75, ""}, {85, ""}, {90, ""},        {95, ""}, {100, success}};
    EXPECT_EQ(records.front()->reports(), expected);
    // The IMU row comes last, so back() reads it; it now shows 3.2.0 with no-update.
    EXPECT_EQ(sendText(box, "firmware version " + poeId).outlets.back(),
              dump(box, "firmware version " + poeId + " imu BMI270 3.2.0 no-update 3.2.0"));
}

// Each failure reaches the console as one error, sends nothing, and leaves the display
// stopped and the camera free.
TEST_F(FirmwareMessage, EveryFailureEndsWithTheDisplayStopped)
{
    const struct {
        const char* name;
        const char* preset;
        std::function<void(daisim::Faults&)> faults;
        const char* kind;
        std::string error;
    } cases[] = {
        {"current", "oakdpropoe", [](daisim::Faults& f) { f.flashedVersionEqual = true; }, "bootloader",
         "Firmware is current, no update needed " + poeId + " bootloader"},
        {"flash refused", "oakdpropoe", [](daisim::Faults& f) { f.flashRefused = "Flash write error"; }, "bootloader",
         "Firmware update failed " + poeId + " bootloader: Flash write error"},
        {"verify mismatch", "oakdpropoe", [](daisim::Faults& f) { f.verifyMismatch = true; }, "bootloader",
         "Firmware update completed yet could not verify " + poeId + " bootloader"},
        {"IMU refused", "oakdpropoe", [](daisim::Faults& f) { f.imuUpdateRefused = true; }, "imu",
         "Firmware update not started " + poeId + " imu"},
        {"stuck at 60", "oakdpropoe", [](daisim::Faults& f) { f.imuUpdateStuckAt = 60; }, "imu",
         "Firmware update failed " + poeId + " imu: stalled at 60%"},
        {"no samples until the time-out", "oakdpropoe", [](daisim::Faults& f) { f.imuSilentAfterUpdate = true; },
         "imu", "Firmware update completed yet could not verify " + poeId + " imu"},
        {"camera gone", "oakdpropoe", [](daisim::Faults& f) { f.hidden = true; }, "imu", "Sensor not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        daisim::registry().clear();
        records.clear();
        auto camera = addCamera(c.preset, c.faults);
        // A 200 ms live-data limit makes the "no samples until the time-out" case end quickly.
        auto box = newBox(camera, 200ms);
        const Answer a = agreeAndUpdate(box, poeId, c.kind);
        EXPECT_EQ(a.errors, std::vector<std::string>{c.error});
        EXPECT_TRUE(a.posts.empty());
        EXPECT_TRUE(a.outlets.empty());
        // Every case, even the one whose camera is hidden, begins exactly one display. That
        // display must have been started and then stopped.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_TRUE(records.front()->startedThenStopped());
        // After any failure the camera is left closed for later use.
        EXPECT_FALSE(camera.isOpen());
    }
}

} // namespace
