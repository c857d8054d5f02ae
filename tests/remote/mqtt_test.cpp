// The MQTT bridge against a real Mosquitto broker on the loopback, watched by a second client.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

#include "remote/mqttbridge.h"
#include "testclient.h"
#include "tests/remote/mqttbroker.h"

namespace tavoxa {
namespace {

using testing::WaitUntil;

using Broker = testing::MosquittoBroker;

// A second client, as a home-automation system would be, that records everything under tavoxa/#
// and homeassistant/#; its waits turn the event loop, so the bridge under test runs meanwhile.
class Observer : public testing::MqttProbe {
public:
    explicit Observer(uint16_t port) : MqttProbe(port, {"tavoxa/#", "homeassistant/#"})
    {
        EXPECT_TRUE(WaitUntil([&] { return Ready(); })) << "the observer did not subscribe";
    }
    // Waits until `topic` last carried `payload`.
    bool Sees(const QString& topic, const QByteArray& payload)
    {
        return WaitUntil([&] { return Last(topic) == payload; });
    }
    QJsonObject Json(const QString& topic)
    {
        EXPECT_TRUE(WaitUntil([&] { return !Last(topic).isEmpty(); })) << qPrintable(topic);
        return QJsonDocument::fromJson(Last(topic)).object();
    }
};

class MqttTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testing::HaveMosquitto())
            GTEST_SKIP() << testing::kMosquittoBinary << " is missing (install the mosquitto package)";
        ASSERT_TRUE(broker.Start()) << "the broker did not start";
        QObject::connect(&bridge, &MqttBridge::LogLine, [this](const QString& line) { log << line; });
        bridge.SetReconnectDelays(100, 400);
        options.url = QString("mqtt://127.0.0.1:%1").arg(broker.port);
        options.id = "board1";
    }
    bool Logged(const QString& part)
    {
        return WaitUntil([&] { return !log.filter(part).isEmpty(); });
    }
    QString Topic(const QString& tail) const { return "tavoxa/board1/" + tail; }

    Broker broker;
    MqttBridge bridge;
    MqttOptions options;
    QStringList log;
};

TEST(MqttNames, UrlsAndIds)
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
    EXPECT_EQ(DefaultMqttId("Pi-Kitchen.local", "tavoxa"), "pi-kitchen_local_tavoxa");
    EXPECT_EQ(DefaultMqttId("stall", "Haus Süd (2)"), "stall_haus_s_d_2");
    EXPECT_EQ(DefaultMqttId("", "/"), "tavoxa");
    EXPECT_TRUE(IsValidMqttId(DefaultMqttId("ÄÖÜ", "")));
    EXPECT_FALSE(IsValidMqttId("a/b"));
    EXPECT_FALSE(IsValidMqttId("Board"));
}

TEST_F(MqttTest, BadOptionsAreRefusedAtStart)
{
    QString error;
    options.id = "tavoxa/#";
    EXPECT_FALSE(bridge.Start(options, &error));
    EXPECT_TRUE(error.contains("id")) << qPrintable(error);
    options.id = "board1";
    options.caFile = "/etc/hostname";
    EXPECT_FALSE(bridge.Start(options, &error));
    EXPECT_TRUE(error.contains("mqtts")) << qPrintable(error);
    EXPECT_FALSE(bridge.IsRunning());
}

TEST_F(MqttTest, ConnectPublishesDiscoveryAvailabilityAndEveryState)
{
    Observer observer(broker.port);
    bridge.SetNames({"Pump", "", "", "", "", "Clock"}, {"Door", ""}, "4.1.2");
    bridge.PublishRelays(0x21);
    bridge.PublishInputs(true, false);
    bridge.PublishStatus(true, 5);
    QString error;
    ASSERT_TRUE(bridge.Start(options, &error)) << qPrintable(error);
    ASSERT_TRUE(observer.Sees(Topic("availability"), "online"));
    ASSERT_TRUE(observer.Sees(Topic("input/K2/state"), "OFF"));
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(observer.Last(Topic(QString("relay/%1/state").arg(n))), n == 1 || n == 6 ? "ON" : "OFF");
    EXPECT_EQ(observer.Last(Topic("input/K1/state")), "ON");
    const QJsonObject status = observer.Json(Topic("status"));
    EXPECT_TRUE(status["adapter_connected"].toBool());
    EXPECT_EQ(status["com_port"].toInt(), 5);
    EXPECT_EQ(status["version"].toString(), "4.1.2");

    // Discovery: the given name or a default, and topics that lead back to this board.
    const QJsonObject relay1 = observer.Json("homeassistant/switch/board1_relay1/config");
    EXPECT_EQ(relay1["name"].toString(), "Pump");
    EXPECT_EQ(relay1["command_topic"].toString(), Topic("relay/1/set"));
    EXPECT_EQ(relay1["availability_topic"].toString(), Topic("availability"));
    EXPECT_EQ(observer.Json("homeassistant/switch/board1_relay2/config")["name"].toString(), "Relay 2");
    const QJsonObject k1 = observer.Json("homeassistant/binary_sensor/board1_k1/config");
    EXPECT_EQ(k1["name"].toString(), "Door");
    EXPECT_EQ(k1["state_topic"].toString(), Topic("input/K1/state"));
    EXPECT_EQ(k1["device"].toObject()["identifiers"], relay1["device"].toObject()["identifiers"]);

    // Only what changed goes out again; the broker keeps order on the connection, so once the
    // contact's change is there, a second message for an unchanged relay would be too.
    bridge.PublishRelays(0x23);
    bridge.PublishInputs(true, true);
    ASSERT_TRUE(observer.Sees(Topic("input/K2/state"), "ON"));
    EXPECT_EQ(observer.Last(Topic("relay/2/state")), "ON");
    EXPECT_EQ(observer.Count(Topic("relay/1/state")), 1);
    EXPECT_EQ(observer.Count(Topic("input/K1/state")), 1);

    // A clean stop says "offline" itself.
    bridge.Stop();
    EXPECT_TRUE(observer.Sees(Topic("availability"), "offline"));
    EXPECT_FALSE(bridge.IsConnected());
}

TEST_F(MqttTest, SetCommandsAreRequestedAndRetainedOrUnknownOnesIgnored)
{
    Observer observer(broker.port);
    // Left on the broker before the bridge subscribes: it arrives with the retained flag.
    observer.Publish(Topic("relay/3/set"), "ON", true);
    ASSERT_TRUE(observer.Sees(Topic("relay/3/set"), "ON"));
    QSignalSpy requested(&bridge, &MqttBridge::SetRequested);
    QString error;
    ASSERT_TRUE(bridge.Start(options, &error)) << qPrintable(error);
    ASSERT_TRUE(observer.Sees(Topic("availability"), "online"));
    EXPECT_TRUE(Logged("ignored retained \"ON\" on tavoxa/board1/relay/3/set"));

    observer.Publish(Topic("relay/2/set"), "ON");
    observer.Publish(Topic("relay/7/set"), "ON");
    observer.Publish(Topic("relay/1/set"), "BLINK");
    observer.Publish(Topic("relay/1/set"), "toggle");
    observer.Publish(Topic("relay/6/set"), "OFF");
    ASSERT_TRUE(WaitUntil([&] { return requested.count() >= 3; }));
    ASSERT_EQ(requested.count(), 3);
    const std::vector<std::pair<int, MqttCommand>> expected{
        {1, MqttCommand::On}, {0, MqttCommand::Toggle}, {5, MqttCommand::Off}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(requested.at(i).at(0).toInt(), expected[i].first);
        EXPECT_EQ(requested.at(i).at(1).value<MqttCommand>(), expected[i].second);
    }
    EXPECT_TRUE(Logged("ignored unknown command \"BLINK\""));
    EXPECT_TRUE(Logged("relay/7/set: no such relay"));
}

TEST_F(MqttTest, ReconnectsAfterTheBrokerWasGoneAndPublishesEverythingAgain)
{
    QSignalSpy connected(&bridge, &MqttBridge::ConnectedChanged);
    bridge.PublishRelays(0x00);
    QString error;
    ASSERT_TRUE(bridge.Start(options, &error)) << qPrintable(error);
    ASSERT_TRUE(WaitUntil([&] { return bridge.IsConnected(); }));

    broker.Stop();
    ASSERT_TRUE(WaitUntil([&] { return !bridge.IsConnected(); }));
    EXPECT_TRUE(Logged(" lost: "));
    // Switching goes on while the broker is away; the bridge only remembers the last byte.
    bridge.PublishRelays(0x3F);
    bridge.PublishInputs(false, true);
    EXPECT_TRUE(Logged("cannot connect"));

    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(WaitUntil([&] { return bridge.IsConnected(); }));
    Observer observer(broker.port);
    EXPECT_TRUE(observer.Sees(Topic("availability"), "online"));
    for (int n = 1; n <= 6; ++n)
        EXPECT_TRUE(observer.Sees(Topic(QString("relay/%1/state").arg(n)), "ON")) << n;
    EXPECT_TRUE(observer.Sees(Topic("input/K2/state"), "ON"));
    EXPECT_EQ(observer.Json("homeassistant/switch/board1_relay6/config")["unique_id"], "board1_relay6");
    ASSERT_EQ(connected.count(), 3);
    EXPECT_EQ(connected.at(1).at(0).toBool(), false);
}

TEST_F(MqttTest, KilledProcessLeavesOfflineAsItsLastWill)
{
    Observer observer(broker.port);
    QProcess holder;
    holder.start(TAVOXA_MQTT_HOLDER, {QString("mqtt://127.0.0.1:%1").arg(broker.port), "held"});
    ASSERT_TRUE(holder.waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([&] { return holder.readAllStandardOutput().contains("connected"); }));
    ASSERT_TRUE(observer.Sees("tavoxa/held/availability", "online"));
    holder.kill();  // SIGKILL: no chance to say goodbye
    holder.waitForFinished(5000);
    EXPECT_TRUE(observer.Sees("tavoxa/held/availability", "offline"));
}

}  // namespace
}  // namespace tavoxa
