// The topic layout by tables, without a broker.
#include "mqtt/topiclayout.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <set>

namespace tavoxa {
namespace {

TEST(MqttLayout, Urls)
{
    const struct {
        const char* url;
        const char* parsed;  // "host port tls"; "" refused
    } cases[] = {
        {"mqtt://broker.lan", "broker.lan 1883 0"},
        {"mqtts://broker.lan", "broker.lan 8883 1"},
        {"MQTT://10.0.0.2:1884/", "10.0.0.2 1884 0"},
        {"mqtt://[::1]:1883", "::1 1883 0"},
        {"http://broker.lan", ""},
        {"mqtt://user:secret@broker.lan", ""},  // credentials have options of their own
        {"mqtt://broker.lan/topic", ""},
        {"broker.lan", ""},
    };
    for (const auto& c : cases) {
        QString host, error;
        uint16_t port = 0;
        bool tls = false;
        const bool ok = ParseMqttUrl(c.url, &host, &port, &tls, &error);
        EXPECT_EQ(ok ? QString("%1 %2 %3").arg(host).arg(port).arg(int(tls)) : QString(), c.parsed) << c.url;
        EXPECT_EQ(error.isEmpty(), ok) << c.url;
    }
}

TEST(MqttLayout, IdsAreMadeUsableWithANote)
{
    // The default comes from the host name alone, whatever the working folder.
    EXPECT_EQ(DefaultMqttId("Pi-Kitchen.local"), "pi-kitchen_local");
    EXPECT_EQ(DefaultMqttId("ÄÖÜ"), "tavoxa");
    struct Case {
        const char* given;
        const char* id;  // "" = refused
        bool note;
    };
    for (const Case& c : {Case{"kitchen", "kitchen", false}, Case{"Kitchen", "kitchen", true},
                          Case{"Haus Süd (2)", "haus_s_d_2", true}, Case{"tavoxa/#", "tavoxa", true},
                          Case{"///", "", false}, Case{"", "", false}}) {
        QString note = "stale";
        const QString id = UsableMqttId(QString::fromUtf8(c.given), &note);
        EXPECT_EQ(id, c.id) << c.given;
        EXPECT_EQ(!note.isEmpty(), c.note) << c.given;
        EXPECT_TRUE(id.isEmpty() || IsValidMqttId(id)) << c.given;
    }
}

TEST(MqttLayout, InputClassesAndGuardWarning)
{
    struct Case {
        const char* deviceClass;
        bool ok;
        bool note;
    };
    for (const Case& c :
         {Case{"", true, false}, Case{"door", true, false}, Case{"garage_door", true, false},
          Case{"new_kind", true, true}, Case{"Door", false, false}, Case{"door\"}", false, false}}) {
        QString note;
        EXPECT_EQ(IsValidInputClass(c.deviceClass, &note), c.ok) << c.deviceClass;
        EXPECT_EQ(!note.isEmpty(), c.note) << c.deviceClass;
    }
    for (const int tlsAndUser : {0, 1, 2, 3})  // the warning goes only with both
        EXPECT_EQ(MqttGuardWarning(tlsAndUser & 1, tlsAndUser & 2).isEmpty(), tlsAndUser == 3) << tlsAndUser;
}

TEST(MqttLayout, SetMessages)
{
    struct Case {
        const char* topic;
        const char* payload;
        bool retained;
        int relay;  // -1: ignored
        RelayAction action = RelayAction::On;
    };
    const Case cases[] = {
        {"tavoxa/b1/relay/2/set", "ON", false, 1, RelayAction::On},
        {"tavoxa/b1/relay/1/set", "toggle", false, 0, RelayAction::Toggle},
        {"tavoxa/b1/relay/6/set", " off\n", false, 5, RelayAction::Off},
        {"tavoxa/b1/relay/3/set", "ON", true, -1},  // retained: would switch at every reconnect
        {"tavoxa/b1/relay/1/set", "BLINK", false, -1},
        {"tavoxa/b1/relay/7/set", "ON", false, -1},
        {"tavoxa/b1/relay/0/set", "ON", false, -1},
        {"tavoxa/b1/relay/x/set", "ON", false, -1},
        {"tavoxa/b2/relay/1/set", "ON", false, -1},
        {"tavoxa/b1/relay/1/state", "ON", false, -1},
    };
    for (const Case& c : cases) {
        const SetMessage set = ParseSetMessage("b1", c.topic, c.payload, c.retained);
        ASSERT_EQ(set.command.has_value(), c.relay >= 0) << c.topic << " " << c.payload;
        EXPECT_EQ(set.ignored.isEmpty(), c.relay >= 0) << c.topic;
        EXPECT_TRUE(!set.command || (set.command->relay == c.relay && set.command->action == c.action))
            << c.topic;
    }
}

// Every discovery message is retained, names an entity of its own and leads back to the topics
// this board serves: a switch's command topic to its state topic, a sensor to an input or the status.
TEST(MqttLayout, DiscoveryLeadsBackToTheBoardsTopics)
{
    for (const QString inputClass : {"", "door"}) {
        const auto messages =
            DiscoveryMessages({"b1", {"Pump", "", "", "", "", ""}, {"", "Gate"}, "4.2.0", inputClass});
        std::set<QString> uniqueIds;
        for (const MqttMessage& m : messages) {
            EXPECT_TRUE(m.retain);
            const QJsonObject config = QJsonDocument::fromJson(m.payload).object();
            uniqueIds.insert(config["unique_id"].toString());
            EXPECT_EQ(config["availability_topic"].toString(), AvailabilityTopic("b1"));
            const QString state = config["state_topic"].toString();
            if (m.topic.section('/', 1, 1) == "switch") {
                const SetMessage set = ParseSetMessage("b1", config["command_topic"].toString(), "ON", false);
                ASSERT_TRUE(set.command) << qPrintable(m.topic);
                EXPECT_EQ(state, RelayStateTopic("b1", set.command->relay));
            } else if (state != StatusTopic("b1")) {  // the adapter's is the status
                EXPECT_TRUE(state.startsWith(TopicBase("b1") + "input/")) << qPrintable(m.topic);
                EXPECT_EQ(config["device_class"].toString(), inputClass) << qPrintable(m.topic);
            }
        }
        EXPECT_EQ(messages.size(), 9u) << "six relays, two inputs and the adapter";
        EXPECT_EQ(uniqueIds.size(), messages.size());
    }
}

TEST(MqttLayout, ForeignTextInTheLogIsCut)
{
    struct Case {
        QString text;
        int shownChars;  // of the text itself, before any "..."
        bool cut;
    };
    const Case cases[] = {
        {"relay/1/set", 11, false},
        {QString(kLoggedChars, 'x'), kLoggedChars, false},
        {QString(kLoggedChars + 1, 'x'), kLoggedChars, true},
        {QString(60000, 'x'), kLoggedChars, true},
        {QString(100, QChar(0x00E4)), kLoggedChars, true},
        {"a\nb\x1b[2J", 7, false},
    };
    for (const Case& c : cases) {
        const QString topic = LoggedText(c.text);
        EXPECT_EQ(topic.size(), c.shownChars + (c.cut ? 3 : 0)) << c.text.size();
        EXPECT_TRUE(std::all_of(topic.begin(), topic.end(), [](QChar ch) { return ch.isPrint(); }));
        // The same text as a payload: quoted, cut at the same length.
        const QString payload = LoggedPayload(c.text.toUtf8());
        EXPECT_EQ(payload.size(), c.shownChars + (c.cut ? 3 : 0) + 2) << c.text.size();
    }
}

TEST(MqttLayout, IgnoredLinesAtMostOneASecondWithACount)
{
    LineLimit limit;
    struct Step {
        int64_t atMs;
        bool summary;  // Summary() instead of Offer()
        bool written;
        int heldBack;  // after the step
    };
    const Step steps[] = {
        {0, false, true, 0},    {10, false, false, 1},  {999, false, false, 2},
        {999, true, false, 2},  {1000, true, true, 0},  {1500, false, false, 1},
        {2000, false, true, 0}, {2500, true, false, 0}, {5000, false, true, 0},
    };
    for (const Step& s : steps) {
        const auto line = s.summary ? limit.Summary(s.atMs) : limit.Offer("ignored", s.atMs);
        EXPECT_EQ(line.has_value(), s.written) << s.atMs;
        EXPECT_EQ(limit.HeldBack(), s.heldBack) << s.atMs;
        // A line written after some were held back says so.
        if (line && !s.summary) {
            EXPECT_EQ(*line == "ignored", s.atMs != 2000) << s.atMs;
        }
    }
}

}  // namespace
}  // namespace tavoxa
