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
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        uint16_t port;
        bool tls;
    };
    for (const Case& c :
         {Case{"mqtt://broker.lan", true, "broker.lan", 1883, false},
          Case{"mqtts://broker.lan", true, "broker.lan", 8883, true},
          Case{"MQTT://10.0.0.2:1884/", true, "10.0.0.2", 1884, false},
          Case{"mqtt://[::1]:1883", true, "::1", 1883, false}, Case{"http://broker.lan", false, "", 0, false},
          Case{"mqtt://user:secret@broker.lan", false, "", 0, false},
          Case{"mqtt://broker.lan/topic", false, "", 0, false}, Case{"broker.lan", false, "", 0, false}}) {
        QString host;
        uint16_t port = 0;
        bool tls = false;
        QString error;
        EXPECT_EQ(ParseMqttUrl(c.url, &host, &port, &tls, &error), c.ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
            EXPECT_EQ(tls, c.tls);
        } else {
            EXPECT_FALSE(error.isEmpty()) << c.url;
        }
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
    for (const bool tls : {false, true}) {
        for (const bool user : {false, true})
            EXPECT_EQ(MqttGuardWarning(tls, user).isEmpty(), tls && user) << tls << user;
    }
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

TEST(MqttLayout, DiscoveryLeadsBackToTheBoardsTopics)
{
    for (const QString inputClass : {"", "door"}) {
        const auto messages =
            DiscoveryMessages({"b1", {"Pump", "", "", "", "", ""}, {"", "Gate"}, "4.2.0", inputClass});
        ASSERT_EQ(messages.size(), 9u);
        std::set<QString> uniqueIds;
        for (const MqttMessage& m : messages) {
            EXPECT_TRUE(m.retain);
            const QJsonObject config = QJsonDocument::fromJson(m.payload).object();
            ASSERT_FALSE(config.isEmpty()) << qPrintable(m.topic);
            uniqueIds.insert(config["unique_id"].toString());
            EXPECT_EQ(config["availability_topic"].toString(), AvailabilityTopic("b1"));
            EXPECT_EQ(config["device"].toObject()["sw_version"].toString(), "4.2.0");
            const QString component = m.topic.section('/', 1, 1);
            if (component == "switch") {
                // A switch's command topic is one the board takes for the relay it shows.
                const SetMessage set = ParseSetMessage("b1", config["command_topic"].toString(), "ON", false);
                ASSERT_TRUE(set.command) << qPrintable(m.topic);
                EXPECT_EQ(RelayStateTopic("b1", set.command->relay), config["state_topic"].toString());
                if (set.command->relay == 0) {
                    EXPECT_EQ(config["name"].toString(), "Pump");
                }
            } else if (config["unique_id"].toString() == "b1_adapter") {
                EXPECT_EQ(config["device_class"].toString(), "connectivity");
                EXPECT_EQ(config["state_topic"].toString(), StatusTopic("b1"));
            } else {
                EXPECT_TRUE(config["state_topic"].toString().startsWith(TopicBase("b1") + "input/"));
                EXPECT_EQ(config["device_class"].toString(), inputClass) << qPrintable(m.topic);
            }
        }
        EXPECT_EQ(uniqueIds.size(), 9u);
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
