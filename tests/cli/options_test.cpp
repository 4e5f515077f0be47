// The command line and the --device texts of pyrrow-cli, and which unit a
// selector means, as tables.
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/exit_codes.h"
#include "cli/flash/select.h"
#include "cli/options.h"
#include "cli/output/failure_text.h"
#include "cli/output/progress.h"
#include "platform/devices/device_access.h"
#include "platform/net/ipv4_text.h"
#include "platform/serial/serial.h"
#include "support/system_conventions.h"
#include "upload/serial_link.h"
#include "upload/tcp_link.h"
#include "upload/usb_link.h"

namespace {

using pyrrow::cli::DeviceUri;
using pyrrow::cli::Invocation;

struct ArgumentCase {
    std::vector<std::string> args;
    Invocation::Command command;
    int exitCode;
    std::string note;  // what the case is about; for a refusal, a part of its reason
};

void PrintTo(const ArgumentCase& c, std::ostream* os)
{
    *os << c.note;
}

class Arguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, ParseToCommandAndExitCode)
{
    const ArgumentCase& c = GetParam();
    const Invocation invocation = pyrrow::cli::ParseArguments(c.args);
    EXPECT_EQ(invocation.command, c.command) << c.note << "\n" << invocation.error;
    EXPECT_EQ(invocation.exitCode, c.exitCode) << c.note << "\n" << invocation.error;
    // A refusal says why: an unknown option exits 2 too, so the code alone
    // would not tell a refused value from an option that is gone.
    if (invocation.exitCode == pyrrow::cli::kExitUsage) {
        EXPECT_NE(invocation.error.find(c.note), std::string::npos) << c.note << "\n" << invocation.error;
    }
}

using Cmd = Invocation::Command;
INSTANTIATE_TEST_SUITE_P(
    Table, Arguments,
    testing::Values(
        ArgumentCase{{"--version"}, Cmd::Done, 0, "version"},
        ArgumentCase{{"--help"}, Cmd::Done, 0, "help"},
        // Without a command: each command with its purpose.
        ArgumentCase{{}, Cmd::Done, 2, "flash     Upload FILE into one or more units"},
        ArgumentCase{{"erase"}, Cmd::Done, 2, "unknown command erase"},
        ArgumentCase{{"list", "--json"}, Cmd::List, 0, "list"},
        ArgumentCase{{"flash", "a.fw", "-d", "tcp:10.0.0.1"}, Cmd::Flash, 0, "one unit"},
        ArgumentCase{{"flash", "-d", "tcp:10.0.0.1", "a.fw"}, Cmd::Flash, 0, "a device takes one value"},
        ArgumentCase{{"flash", "a.fw"}, Cmd::Done, 2, "give at least one --device"},
        ArgumentCase{{"flash", "-d", "usb"}, Cmd::Done, 2, "give the firmware FILE"},
        ArgumentCase{{"flash", "--settings", "s.config"}, Cmd::Flash, 0, "all from the settings"},
        ArgumentCase{{"flash", "a.fw", "-d", "serial:ttyUSB0", "--pace", "ack"}, Cmd::Done, 2, "--pace ack is for TCP units only"},
        ArgumentCase{{"flash", "a.fw", "-d", "tcp:1.2.3.4", "--pace", "ack"}, Cmd::Flash, 0, "ack over TCP"},
        ArgumentCase{{"flash", "a.fw", "-d", "tcp:1.2.3.4", "--pace", "fast"}, Cmd::Done, 2, "--pace: fast not in {protocol,ack}"},
        ArgumentCase{{"flash", "a.fw", "-d", "tcp:1.2.3.4", "--timeout-scale", "0"}, Cmd::Done, 2,
                     "--timeout-scale: give a number from 0.01 to 100, not 0"},
        ArgumentCase{{"flash", "a.fw", "-d", "tcp:1.2.3.4", "--timeout-scale", "nan"}, Cmd::Done, 2,
                     "--timeout-scale: give a number from 0.01 to 100, not nan"},
        ArgumentCase{{"flash", "a.fw", "-d", "tcp:1.2.3.4", "--wait", "--wait-timeout", "nan"}, Cmd::Done, 2,
                     "--wait-timeout: give seconds from 0.1 to 10000000, not nan"},
        ArgumentCase{{"flash", "a.fw", "-d", "tcp:1.2.3.4", "--repeat", "--count", "0x3"}, Cmd::Done, 2,
                     "--count: give a whole number from 1 to 4000000000, not 0x3"},
        ArgumentCase{{"flash", "a.fw", "-d", "tcp:1.2.3.4", "--repeat", "--count", "3", "--wait-timeout", "2.5e1"},
                     Cmd::Flash, 0, "decimal count and seconds"},
        ArgumentCase{{"flash", "a.fw", "-d", "tcp:1.2.3.4", "--timeout-scale", "2.5"}, Cmd::Flash, 0, "scale"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "-d", "usb"}, Cmd::Done, 2, "--device usb is given twice"},
        ArgumentCase{{"flash", "a.fw", "-d", "tcp:1.2.3"}, Cmd::Done, 2, "the address must be an IPv4 address"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--erase"}, Cmd::Done, 2, "unknown option --erase"},
        ArgumentCase{{"flash", "a.fw", "b.fw", "-d", "usb"}, Cmd::Done, 2, "not expected: b.fw"},
        // An unset variable in a script names no file: never "no log" or "the settings' firmware".
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--log", ""}, Cmd::Done, 2, "--log is empty"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--trace", ""}, Cmd::Done, 2, "--trace is empty"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--settings", ""}, Cmd::Done, 2, "--settings is empty"},
        ArgumentCase{{"flash", "", "--settings", "s.config"}, Cmd::Done, 2, "FILE is empty"},
        // The report's times are UTC, in the records' form or shorter; its
        // tags are what --tag writes.
        ArgumentCase{{"report", "a.jsonl", "b.jsonl", "--since", "2026-12-07", "--until", "2026-12-07T06:30Z",
                      "--tag", "lot=A7", "--tag", "work_order=Ž-1"},
                     Cmd::Report, 0, "report with filters"},
        ArgumentCase{{"report"}, Cmd::Done, 2, "LOG is required"},
        ArgumentCase{{"report", ""}, Cmd::Done, 2, "a LOG is empty"},
        ArgumentCase{{"report", "a.jsonl", "--since", "2026-02-30"}, Cmd::Done, 2, "2026-02-30 is no UTC time"},
        ArgumentCase{{"report", "a.jsonl", "--since", "2026-12-07T06:00"}, Cmd::Done, 2,
                     "2026-12-07T06:00 is no UTC time"},
        ArgumentCase{{"report", "a.jsonl", "--since", "2026-12-07T24:00Z"}, Cmd::Done, 2,
                     "2026-12-07T24:00Z is no UTC time"},
        ArgumentCase{{"report", "a.jsonl", "--since", "2026-12-07T06:00:00.5Z", "--until", "2026-12-07T06:00:00.500Z"},
                     Cmd::Done, 2, "is not after --since"},
        ArgumentCase{{"report", "a.jsonl", "--tag", "Lot=A7"}, Cmd::Done, 2, "the key is 1 to 32 lower-case letters"},
        ArgumentCase{{"report", "a.jsonl", "--tag", "lot"}, Cmd::Done, 2, "--tag lot: give KEY=VALUE"},
        ArgumentCase{{"report", "a.jsonl", "--tag", "lot=\xff"}, Cmd::Done, 2, "the value is not UTF-8"},
        ArgumentCase{{"report", "a.jsonl", "--tag", "lot=1", "--tag", "lot=2"}, Cmd::Done, 2, "--tag lot is given twice"},
        ArgumentCase{{"report", "a.jsonl", "--html", ""}, Cmd::Done, 2, "--html is empty"},
        // What a line adds: the pinned image, tags, the broker.
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--sha256", std::string(63, 'a') + "g"}, Cmd::Done, 2,
                     "give 64 hex digits"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--sha256", std::string(64, 'A')}, Cmd::Flash, 0, "pinned"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--sha256", "@"}, Cmd::Done, 2, "--sha256 is empty"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--tag", "lot=L42", "--tag", "work_order_2=WO 7/1"}, Cmd::Flash,
                     0, "tags"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--tag", "Lot=L42"}, Cmd::Done, 2, "lower-case letters"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--tag", std::string(33, 'k') + "=1"}, Cmd::Done, 2,
                     "the key is 1 to 32"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--tag", "=L42"}, Cmd::Done, 2, "the key is 1 to 32"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--tag", "lot"}, Cmd::Done, 2, "give KEY=VALUE"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--tag", "lot="}, Cmd::Done, 2, "the value is empty"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--tag", "lot=" + std::string(257, 'v')}, Cmd::Done, 2,
                     "257 bytes, more than 256"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--tag", "lot=" + std::string(256, 'v')}, Cmd::Flash, 0,
                     "256 bytes"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--tag", "lot=L\xff"}, Cmd::Done, 2, "not UTF-8"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--tag", "lot=1", "--tag", "lot=2"}, Cmd::Done, 2,
                     "--tag lot is given twice"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--publish", "mqtt://127.0.0.1/line3"}, Cmd::Done, 2,
                     "--publish needs --log"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--log", "l", "--mqtt-login", "m"}, Cmd::Done, 2,
                     "--mqtt-login is for --publish"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--log", "l", "--publish", "mqtts://broker.example/plant/line3"},
                     Cmd::Flash, 0, "mqtts"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--log", "l", "--publish", "mqtt://op:secret@10.0.0.5/line3"},
                     Cmd::Done, 2, "never given on the command line"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--log", "l", "--publish", "mqtt://10.0.0.5"}, Cmd::Done, 2,
                     "give the topics' PREFIX"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--log", "l", "--publish", "mqtt://10.0.0.5/line/#"}, Cmd::Done,
                     2, "without + or #"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--log", "l", "--publish", "mqtt://10.0.0.5/line3/"}, Cmd::Done,
                     2, "without empty levels"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--log", "l", "--publish", "mqtt://10.0.0.5:01883/l"}, Cmd::Done,
                     2, "the port is a number"},
        ArgumentCase{{"flash", "a.fw", "-d", "usb", "--log", "l", "--publish", "http://10.0.0.5/l"}, Cmd::Done, 2,
                     "give mqtt://HOST"},
        ArgumentCase{{"publish", "a.jsonl", "b.jsonl", "--to", "mqtt://10.0.0.5:1884/line3"}, Cmd::Publish, 0,
                     "publish"},
        ArgumentCase{{"publish", "a.jsonl"}, Cmd::Done, 2, "--to is required"},
        ArgumentCase{{"publish", "--to", "mqtt://10.0.0.5/line3"}, Cmd::Done, 2, "LOG is required"}));

// The broker's address and topics, and the tags in the order given.
TEST(Arguments, PublishTargetsAndTagsAreKept)
{
    const Invocation flash = pyrrow::cli::ParseArguments({"flash", "a.fw", "-d", "usb", "--log", "l", "--tag",
                                                          "lot=L42", "--tag", "a=1", "--publish",
                                                          "mqtts://[fd00::5]/plant/line3"});
    ASSERT_EQ(flash.command, Cmd::Flash) << flash.error;
    ASSERT_TRUE(flash.flash.publish);
    EXPECT_TRUE(flash.flash.publish->tls);
    EXPECT_EQ(flash.flash.publish->host, "fd00::5");
    EXPECT_EQ(flash.flash.publish->port, 8883);
    EXPECT_EQ(flash.flash.publish->Topic("records"), "plant/line3/records");
    const pyrrow::cli::Tags tags = {{"lot", "L42"}, {"a", "1"}};
    EXPECT_EQ(flash.flash.tags, tags);
    const Invocation publish =
        pyrrow::cli::ParseArguments({"publish", "a.jsonl", "--to", "mqtt://broker.example:1884/line3"});
    ASSERT_EQ(publish.command, Cmd::Publish) << publish.error;
    EXPECT_FALSE(publish.publish.to.tls);
    EXPECT_EQ(publish.publish.to.host, "broker.example");
    EXPECT_EQ(publish.publish.to.port, 1884);
    EXPECT_EQ(publish.publish.logs, std::vector<std::string>{"a.jsonl"});
}

// The manual page is written from these tables: it gives each exit code
// once, for both commands.
TEST(Arguments, TheManualPageGivesEachExitCodeOnce)
{
    const std::string page = pyrrow::cli::ParseArguments({"--man"}).output;
    std::map<std::string, int> rows;
    std::istringstream lines(page);
    const std::regex row(R"(\s+(\d+)  \S.*)");
    for (std::string line; std::getline(lines, line);)
        if (std::smatch m; std::regex_match(line, m, row))
            ++rows[m[1]];
    EXPECT_TRUE(rows.contains("0") && rows.contains("130")) << page;
    for (const auto& [code, count] : rows)
        EXPECT_EQ(count, 1) << "exit code " << code << "\n" << page;
}

TEST(Arguments, FlashOptionsKeepEveryDeviceInOrder)
{
    const Invocation invocation = pyrrow::cli::ParseArguments(
        {"flash", "a.fw", "-d", "tcp:10.0.0.1:80", "--device", "usb:serial=A1", "-q", "--json", "--trace", "t.json"});
    ASSERT_EQ(invocation.command, Cmd::Flash) << invocation.error;
    const auto& flash = invocation.flash;
    EXPECT_EQ(flash.firmware, "a.fw");
    ASSERT_EQ(flash.devices.size(), 2u);
    EXPECT_EQ(flash.devices[0].port, 80);
    EXPECT_EQ(flash.devices[1].usbValue, "A1");
    EXPECT_TRUE(flash.quiet);
    EXPECT_TRUE(flash.json);
    EXPECT_EQ(flash.trace, "t.json");
    EXPECT_FALSE(flash.paceAck);
}

struct UriCase {
    std::string text;
    bool valid;
    DeviceUri::Link link;
    std::string port;  // serial port, or TCP "address:port", or the USB value
};

void PrintTo(const UriCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class Uris : public testing::TestWithParam<UriCase> {};

TEST_P(Uris, ParseOrExplain)
{
    const UriCase& c = GetParam();
    const auto [uri, error] = pyrrow::cli::ParseDeviceUri(c.text);
    ASSERT_EQ(uri.has_value(), c.valid) << c.text << ": " << error;
    if (!uri) {
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(uri->link, c.link) << c.text;
    EXPECT_EQ(uri->text, c.text);
    switch (uri->link) {
    case DeviceUri::Link::Serial: EXPECT_EQ(uri->serialPort, c.port); break;
    case DeviceUri::Link::Tcp:
        EXPECT_EQ(pyrrow::platform::Ipv4Text(uri->address, uri->port), c.port);
        break;
    case DeviceUri::Link::Usb: EXPECT_EQ(uri->usbValue, c.port); break;
    }
}

using L = DeviceUri::Link;
INSTANTIATE_TEST_SUITE_P(Table, Uris,
                         testing::Values(UriCase{"serial:/dev/ttyUSB0", true, L::Serial, "/dev/ttyUSB0"},
                                         UriCase{"serial:ttyUSB0", true, L::Serial, "ttyUSB0"},
                                         UriCase{"serial:COM3", true, L::Serial, "COM3"},
                                         UriCase{"serial:", false, L::Serial, ""},
                                         UriCase{"serial:dev/ttyUSB0", false, L::Serial, ""},
                                         UriCase{"tcp:192.168.1.20", true, L::Tcp, "192.168.1.20:1998"},
                                         UriCase{"tcp:192.168.1.20:1998", true, L::Tcp, "192.168.1.20:1998"},
                                         UriCase{"tcp:10.0.0.255:65535", true, L::Tcp, "10.0.0.255:65535"},
                                         UriCase{"tcp:192.168.1.20:0", false, L::Tcp, ""},
                                         UriCase{"tcp:192.168.1.20:65536", false, L::Tcp, ""},
                                         UriCase{"tcp:192.168.1.20:", false, L::Tcp, ""},
                                         UriCase{"tcp:192.168.1.256", false, L::Tcp, ""},
                                         UriCase{"tcp:192.168.1", false, L::Tcp, ""},
                                         UriCase{"tcp:192.168.1.2.3", false, L::Tcp, ""},
                                         UriCase{"tcp:0.0.0.0", false, L::Tcp, ""},
                                         UriCase{"tcp:unit.example", false, L::Tcp, ""},
                                         UriCase{"usb", true, L::Usb, ""},
                                         UriCase{"usb:serial=SN-7", true, L::Usb, "SN-7"},
                                         UriCase{"usb:path=/dev/hidraw2", true, L::Usb, "/dev/hidraw2"},
                                         UriCase{"usb:serial=", false, L::Usb, ""},
                                         UriCase{"usb:vid=0483", false, L::Usb, ""},
                                         UriCase{"USB", false, L::Usb, ""},
                                         UriCase{"", false, L::Usb, ""}));

// Which unit a selector means among attached USB units A, B and a second B.
struct SelectCase {
    std::string uri;
    int exitCode;
    std::string path;  // of the unit chosen
};

void PrintTo(const SelectCase& c, std::ostream* os)
{
    *os << c.uri;
}

class Selection : public testing::TestWithParam<SelectCase> {};

TEST_P(Selection, OneUnitOrAnErrorThatListsThem)
{
    const SelectCase& c = GetParam();
    const std::vector<pyrrow::platform::HidDeviceInfo> units = {
        {"/dev/hidraw1", u"A"}, {"/dev/hidraw2", u"B"}, {"/dev/hidraw3", u"B"}};
    const auto uri = pyrrow::cli::ParseDeviceUri(c.uri).uri;
    ASSERT_TRUE(uri);
    const auto selection = pyrrow::cli::Select(*uri, units, [](const std::string& name) { return name == "ttyUSB0"; }, {"ttyUSB0"});
    EXPECT_EQ(selection.exitCode, c.exitCode) << c.uri << ": " << selection.message;
    if (selection.target) {
        EXPECT_EQ(selection.target->devicePath, c.path);
        return;
    }
    EXPECT_EQ(selection.message.rfind(c.uri + ": ", 0), 0u) << selection.message;
    if (c.exitCode == pyrrow::cli::kExitAmbiguous) {
        EXPECT_NE(selection.message.find("/dev/hidraw2"), std::string::npos) << selection.message;
        EXPECT_NE(selection.message.find("/dev/hidraw3"), std::string::npos) << selection.message;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Selection,
                         testing::Values(SelectCase{"usb", 6, ""}, SelectCase{"usb:serial=A", 0, "/dev/hidraw1"},
                                         SelectCase{"usb:serial=B", 6, ""}, SelectCase{"usb:serial=C", 5, ""},
                                         SelectCase{"usb:path=/dev/hidraw3", 0, "/dev/hidraw3"},
                                         SelectCase{"usb:path=/dev/hidraw9", 5, ""},
                                         // The device behind a port name is the system's.
                                         SelectCase{"serial:ttyUSB0", 0,
                                                    pyrrow::platform::SerialDevicePath("ttyUSB0")},
                                         // Letter case aside, as the system's list has it.
                                         SelectCase{"serial:TTYUSB0", 0,
                                                    pyrrow::platform::SerialDevicePath("ttyUSB0")},
                                         SelectCase{"serial:ttyUSB1", 5, ""},
                                         SelectCase{"tcp:10.1.2.3", 0, "10.1.2.3:1998"}));

TEST(Selection, TheSameUnitNamedTwiceIsFound)
{
    const DeviceUri usb = *pyrrow::cli::ParseDeviceUri("usb").uri;
    const DeviceUri bySerial = *pyrrow::cli::ParseDeviceUri("usb:serial=A").uri;
    EXPECT_TRUE(pyrrow::cli::SameUnitTwice({{usb, "/dev/hidraw1"}, {bySerial, "/dev/hidraw1"}}));
    EXPECT_FALSE(pyrrow::cli::SameUnitTwice({{usb, "/dev/hidraw1"}, {bySerial, "/dev/hidraw2"}}));
}

// A node only root may open.
pyrrow::platform::NodeAccess DeniedToAllButRoot()
{
    pyrrow::platform::NodeAccess node;
    node.state = pyrrow::platform::NodeAccess::State::Denied;
    node.owner = node.group = "root";
    node.mode = "0600";
    return node;
}

// A port only root may open: never "join the group root", but the udev rule
// for the adapter behind the link the user named, which only an
// administrator can add.
TEST(Selection, DeniedPortOfRootAloneNeedsAnAdministrator)
{
    if (pyrrow::test::SlashMarksOptions())
        GTEST_SKIP() << "Windows tells no owner or mode";
    const pyrrow::platform::NodeAccess node = DeniedToAllButRoot();
    const std::string advice =
        pyrrow::platform::DeniedAdvice(false, node, "/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0");
    EXPECT_EQ(advice.find("join"), std::string::npos) << advice;
    EXPECT_NE(advice.find("only an administrator"), std::string::npos) << advice;
    EXPECT_NE(advice.find("ENV{ID_SERIAL}==\"FTDI_FT232R_A50285BI\""), std::string::npos) << advice;
}

// Refused a pseudo-terminal: the message gives the node's owner and mode and
// what to do once (opening the port already said them with the system's
// words), and no udev rule, which cannot reach a pseudo-terminal.
TEST(Selection, AccessAdviceIsGivenOnce)
{
    if (pyrrow::test::SlashMarksOptions())
        GTEST_SKIP() << "Windows tells no owner or mode";
    const pyrrow::platform::NodeAccess node = DeniedToAllButRoot();
    const std::string path = "/dev/pts/3";
    const pyrrow::cli::Target target{*pyrrow::cli::ParseDeviceUri("serial:" + path).uri, path};
    pyrrow::upload::UploadFailure failure;
    failure.kind = pyrrow::upload::FailureKind::AccessDenied;
    failure.action = "open " + path;
    failure.cause = "Permission denied (" + pyrrow::platform::DeniedAdvice(false, node, path) + ")";
    const std::string text = pyrrow::cli::FailureText(target, failure, &node);
    const std::size_t first = text.find("owner root:root");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("owner root:root", first + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("KERNEL=="), std::string::npos) << text;
}

// --timeout-scale 0.01 shortens every wait but removes none: a wait of no
// looks at all would fail before the unit could answer.
TEST(TimeoutScale, TheSmallestFactorKeepsEveryWait)
{
    const auto serial = pyrrow::upload::SerialTiming{}.Scaled(0.01);
    EXPECT_GE(serial.timeouts.readInterval, 1u);
    EXPECT_GE(serial.timeouts.readTotalConstant, 1u);
    EXPECT_EQ(serial.pauseAfterBlock, 10u);
    const auto tcp = pyrrow::upload::TcpTiming{}.Scaled(0.01);
    EXPECT_GE(tcp.receiveAttempts, 1u);
    EXPECT_GE(tcp.connectTimeout.count(), 1);
    EXPECT_EQ(tcp.receivePause, 100u);
    EXPECT_GE(pyrrow::upload::UsbTiming{}.Scaled(0.01).answerPolls, 1u);
    EXPECT_EQ(pyrrow::upload::TcpTiming{}.Scaled(2).receiveAttempts, 52u);
}

}  // namespace

// What a terminal is given: a file name cannot move the cursor or clear the
// screen, and a progress line never reaches the last column (where it would
// wrap), at any width, so the redraw stays in place.
TEST(TerminalText, ControlsAreShownEscapedAndLinesFitTheWidth)
{
    using pyrrow::cli::FitToTerminal;
    using pyrrow::cli::Shown;
    EXPECT_EQ(Shown("a\x1b[2Jb\rc\n"), "a\\x1b[2Jb\\x0dc\n");
    EXPECT_EQ(Shown("\x7f\xc2\x9b"), "\\x7f\\u009b");  // DEL and the C1 introducer
    EXPECT_EQ(Shown("bad\xffname"), "bad\xef\xbf\xbdname");
    EXPECT_EQ(Shown("\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd"), "\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd");
    // The width of the terminal, what a line of it shows.
    const std::vector<std::pair<std::size_t, std::string>> widths = {
        {0, "0123456789"},  // not known
        {80, "0123456789"}, {11, "0123456789"}, {10, "012345..."}, {5, "0..."},
        {4, "..."},         {3, ".."},          {2, "."},          {1, ""},
    };
    for (const auto& [columns, shown] : widths)
        EXPECT_EQ(FitToTerminal("0123456789", columns), shown) << columns << " columns";
    // Characters, not bytes: "žluťoučký" is 9 characters in 13 bytes.
    EXPECT_EQ(FitToTerminal("\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd", 10), "\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd");
    EXPECT_EQ(FitToTerminal("\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd", 7), "\xc5\xbelu...");
}
