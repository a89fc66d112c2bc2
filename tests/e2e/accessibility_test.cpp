// The window as a screen-reader user meets it: the real program on a private X display with an AT-SPI
// bus, read by a real accessibility client (atspi_client.py, pyatspi: what Orca reads through) and
// driven with the keyboard only. Roles and names on each page, where the focus is at the start and after
// each page change, the Tab order with both consent links, a link's action opening its page (in a
// stand-in browser), the validation balloon as an alert, the progress bar's value and a warning's text.
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>

#include "support/browser_stub.h"
#include "support/road_fixture.h"

namespace {

using namespace e2etest;

// One object as the client reports it.
struct TSeen {
    QString Role;
    QString Name;
    QJsonObject Item;
    bool Has(const char* AState) const { return Item["states"].toArray().contains(QString::fromLatin1(AState)); }
    QString Parent() const { return Item["parent"].toObject()["role"].toString(); }
};

std::vector<TSeen> ParseLines(const QByteArray& AOutput) {
    std::vector<TSeen> result;
    for (const QByteArray& line : AOutput.split('\n')) {
        const QJsonObject item = QJsonDocument::fromJson(line).object();
        if (!item.isEmpty())
            result.push_back({item["role"].toString(), item["name"].toString(), item});
    }
    return result;
}

// "role 'name'", for messages.
std::string Show(const TSeen& ASeen) {
    return (ASeen.Role + " '" + ASeen.Name + "'").toStdString();
}
std::vector<std::string> Show(const std::vector<TSeen>& ASeen) {
    std::vector<std::string> result;
    for (const TSeen& seen : ASeen)
        result.push_back(Show(seen));
    return result;
}

const QString LicenceBoxName = QStringLiteral("I agree with the terms and conditions of License Agreement");
const QString PrivacyBoxName =
    QStringLiteral("I give permission to store and process my personal data (Privacy Policy)");
const QString NewsBoxName = QStringLiteral("Access personalized support, free demo and special offers");

class AccessibilityTest : public TRoadFixture {
protected:
    // A D-Bus session of the test's own: the accessibility bus and its registry start on it.
    static void SetUpTestSuite() {
        TRoadFixture::SetUpTestSuite();
        Bus = new QProcess;
        Bus->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (Bus->waitForStarted(10000) && Bus->waitForReadyRead(10000))
            BusAddress = QString::fromUtf8(Bus->readLine()).trimmed();
    }
    static void TearDownTestSuite() {
        if (Bus) {
            Bus->terminate();
            Bus->waitForFinished(10000);
        }
        delete Bus;
        Bus = nullptr;
        TRoadFixture::TearDownTestSuite();
    }

    void SetUp() override {
        TRoadFixture::SetUp();
        ASSERT_FALSE(BusAddress.isEmpty()) << "no dbus-daemon";
        // A screen reader is on before the program starts.
        ASSERT_EQ(Client({"ready"}).trimmed(), "ready");
    }

    static QProcessEnvironment ClientEnvironment() {
        QProcessEnvironment environment = Desktop->Environment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", BusAddress);
        // The client's own toolkit must not talk to the bus as a program of its own.
        environment.insert("NO_AT_BRIDGE", "1");
        return environment;
    }

    static QByteArray Client(const QStringList& AArguments, int ATimeoutMs = 30000) {
        QProcess client;
        client.setProcessEnvironment(ClientEnvironment());
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start("/usr/bin/python3", QStringList{ATSPI_CLIENT} + AArguments);
        if (!client.waitForFinished(ATimeoutMs)) {
            client.kill();
            client.waitForFinished();
            ADD_FAILURE() << "the client hung: " << AArguments.join(' ').toStdString();
        }
        return client.readAllStandardOutput();
    }

    // The program, seen by the screen reader; its web pages open in the stand-in browser.
    uint64_t StartReadProgram(const QStringList& AArguments = {}, const QString& ATitle = WindowTitle) {
        QProcessEnvironment extra;
        extra.insert("DBUS_SESSION_BUS_ADDRESS", BusAddress);
        extra.insert("TESSALY_TEST_NOT_ELEVATED", "1");
        return StartProgram(AArguments, ATitle, extra);
    }

    static std::vector<TSeen> Tree() { return ParseLines(Client({"tree"})); }
    static TSeen Focused() {
        const std::vector<TSeen> seen = ParseLines(Client({"focused"}));
        return seen.empty() ? TSeen{} : seen.front();
    }
    // The focused object after each key.
    static std::vector<TSeen> Keys(uint64_t AWindow, const QStringList& AKeys) {
        return ParseLines(Client(QStringList{"keys", QString::number(AWindow)} + AKeys));
    }
    // The events of ASeconds after the keys.
    static std::vector<TSeen> Watch(uint64_t AWindow, double ASeconds, const QStringList& AKeys) {
        return ParseLines(Client(QStringList{"watch", QString::number(AWindow), QString::number(ASeconds)} + AKeys));
    }
    static bool WaitForFocus(const QString& ARole, const QString& AName, int ATimeoutMs = 30000) {
        return testsupport::WaitUntil(
            [&] {
                const TSeen focused = Focused();
                return focused.Role == ARole && focused.Name == AName;
            },
            ATimeoutMs);
    }
    static std::optional<TSeen> Find(const std::vector<TSeen>& ATree, const QString& ARole, const QString& AName) {
        for (const TSeen& seen : ATree)
            if (seen.Role == ARole && seen.Name == AName)
                return seen;
        return std::nullopt;
    }

    static inline QProcess* Bus = nullptr;
    static inline QString BusAddress;
};

TEST_F(AccessibilityTest, TheInputPageIsNamedTabbedInReadingOrderAndItsLinksOpenByKeyAndAction) {
    testsupport::TBrowserStub browser;
    StartServer();
    const uint64_t window = StartReadProgram();
    ASSERT_TRUE(WaitForHeight(window, InputHeight));

    // The window opens with the keyboard on the first consent.
    Keys(window, {});
    EXPECT_TRUE(WaitForFocus("check box", LicenceBoxName)) << Show(Focused());

    // Every control is named; the links are links inside their consent's label, and can be pressed.
    const std::vector<TSeen> tree = Tree();
    for (const auto& [role, name] : std::vector<std::pair<QString, QString>>{
             {"label", "Tessaly Setup Wizard"},
             {"image", "Logo"},
             {"check box", LicenceBoxName},
             {"label", LicenceBoxName},
             {"check box", PrivacyBoxName},
             {"label", PrivacyBoxName},
             {"check box", NewsBoxName},
             {"push button", "Proceed to Installation"}})
        EXPECT_TRUE(Find(tree, role, name)) << (role + " " + name).toStdString() << " in " << testing::PrintToString(Show(tree));
    for (const QString& link : {QStringLiteral("License Agreement"), QStringLiteral("Privacy Policy")}) {
        const auto seen = Find(tree, "link", link);
        if (!seen) {
            ADD_FAILURE() << "no link " << link.toStdString() << " in " << testing::PrintToString(Show(tree));
            continue;
        }
        EXPECT_EQ(seen->Parent(), "label");
        EXPECT_TRUE(seen->Has("focusable"));
        EXPECT_TRUE(seen->Item["actions"].toArray().contains(QStringLiteral("Press")));
    }

    // Tab goes through the page in reading order, the links between their boxes, and round again.
    const std::vector<TSeen> order = Keys(window, {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab"});
    const std::vector<std::string> expected{Show(TSeen{"link", "License Agreement"}),
                                            Show(TSeen{"check box", PrivacyBoxName}),
                                            Show(TSeen{"link", "Privacy Policy"}),
                                            Show(TSeen{"check box", NewsBoxName}),
                                            Show(TSeen{"push button", "Proceed to Installation"}),
                                            Show(TSeen{"check box", LicenceBoxName})};
    EXPECT_EQ(Show(order), expected);

    // The link's action opens its page, as a click does.
    EXPECT_EQ(Client({"action", "link", "License Agreement", "Press"}).trimmed(), "done");
    ASSERT_TRUE(browser.WaitForOpened(1));
    EXPECT_EQ(browser.Opened().value(0), QStringLiteral(TESSALY_PRODUCT_URL) + "/license-policy/");
    // So does Enter on the focused link (from the licence box: Tab, Tab, Tab), and Space; the boxes stay.
    const std::vector<TSeen> toPrivacy = Keys(window, {"Tab", "Tab", "Tab", "Return", "space"});
    ASSERT_EQ(toPrivacy.size(), 5u);
    EXPECT_EQ(Show(toPrivacy[2]), Show(TSeen{"link", "Privacy Policy"}));
    ASSERT_TRUE(browser.WaitForOpened(3));
    EXPECT_EQ(browser.Opened().value(1), QStringLiteral(TESSALY_PRODUCT_URL) + "/privacy-policy/");
    EXPECT_EQ(browser.Opened().value(2), QStringLiteral(TESSALY_PRODUCT_URL) + "/privacy-policy/");
    for (const QString& box : {LicenceBoxName, PrivacyBoxName}) {
        const auto seen = Find(Tree(), "check box", box);
        ASSERT_TRUE(seen);
        EXPECT_FALSE(seen->Has("checked")) << box.toStdString();
    }

    EXPECT_EQ(Terminate(), 0);
}

TEST_F(AccessibilityTest, TheValidationBalloonIsAnAlertThatEscapeCloses) {
    StartServer();
    const uint64_t window = StartReadProgram();
    ASSERT_TRUE(WaitForHeight(window, InputHeight));
    // Enter ("Proceed to Installation") without the consents: the balloon is an alert that shows, with
    // its text, while the focus stays where it was; Escape takes it away.
    const std::vector<TSeen> pressed = Watch(window, 2, {"Return"});
    const auto alertShown = std::find_if(pressed.begin(), pressed.end(), [](const TSeen& ASeen) {
        return ASeen.Role == "alert" && ASeen.Item["event"] == "object:state-changed:showing" &&
               ASeen.Item["detail1"].toInt() == 1;
    });
    ASSERT_NE(alertShown, pressed.end()) << testing::PrintToString(Show(pressed));
    EXPECT_EQ(alertShown->Name, "Please accept License agreement");
    EXPECT_EQ(Show(Focused()), Show(TSeen{"check box", LicenceBoxName}));
    const std::vector<TSeen> escaped = Watch(window, 1.5, {"Escape"});
    EXPECT_TRUE(std::any_of(escaped.begin(), escaped.end(), [](const TSeen& ASeen) {
        return ASeen.Role == "alert" && ASeen.Item["detail1"].toInt() == 0;
    })) << testing::PrintToString(Show(escaped));
    EXPECT_FALSE(Find(Tree(), "alert", "Please accept License agreement"));
    // Escape closed only the balloon: the window is still there.
    EXPECT_TRUE(Desktop->Geometry(window));
    EXPECT_EQ(Terminate(), 0);
}

TEST_F(AccessibilityTest, EachPageOfTheRoadTakesTheFocusAndAWarningIsReadWhole) {
    // Paced: the request, download and install pages stay a moment; then the setup fails.
    StartServer({"--pace", "2500", "--fault", "setup-fails", "--setup-exit-code", "4"});
    const uint64_t window = StartReadProgram();
    ASSERT_TRUE(WaitForHeight(window, InputHeight));
    // Both consents by Space, then "Proceed to Installation" by Space.
    Keys(window, {"space", "Tab", "Tab", "space", "Tab", "Tab", "Tab", "space"});

    // The request page: the focus on its Cancel, the bar named, what the page says in its description.
    EXPECT_TRUE(WaitForFocus("push button", "Cancel", 15000)) << Show(Focused());
    std::vector<TSeen> tree = Tree();
    EXPECT_TRUE(Find(tree, "label", "Sending request")) << testing::PrintToString(Show(tree));
    auto bar = Find(tree, "progress bar", "Progress");
    ASSERT_TRUE(bar) << testing::PrintToString(Show(tree));
    EXPECT_EQ(bar->Item["description"].toString(), "Sending request");

    // The download page: its Cancel has the focus, the bar's value counts the bytes of the file.
    std::optional<TSeen> downloading;
    testsupport::WaitUntil(
        [&] {
            tree = Tree();
            downloading = Find(tree, "progress bar", "Progress");
            return Find(tree, "label", "Downloading") && downloading &&
                   downloading->Item["maximum"].toDouble() > 100;
        },
        20000);
    ASSERT_TRUE(downloading) << testing::PrintToString(Show(tree));
    EXPECT_EQ(downloading->Item["description"].toString(), "Downloading");
    EXPECT_GT(downloading->Item["maximum"].toDouble(), 100) << "the size is known";
    EXPECT_GE(downloading->Item["value"].toDouble(), 0);
    EXPECT_LE(downloading->Item["value"].toDouble(), downloading->Item["maximum"].toDouble());
    EXPECT_EQ(Show(Focused()), Show(TSeen{"push button", "Cancel"}));

    // The install page: nothing to press, its text says what happens.
    EXPECT_TRUE(testsupport::WaitUntil([] { return Find(Tree(), "label", "Installing").has_value(); }, 20000));

    // The warning: an alert whose whole text the client reads, with the focus on its button.
    const QString warning = QStringLiteral("The installation did not complete (setup exit code 4).");
    const std::vector<TSeen> box = ParseLines(Client({"wait", "label", warning, "60"}, 70000));
    ASSERT_EQ(box.size(), 1u) << "no warning read";
    EXPECT_EQ(box[0].Name, warning);
    EXPECT_EQ(box[0].Item["parent"].toObject()["role"].toString(), "alert");
    EXPECT_EQ(box[0].Item["parent"].toObject()["name"].toString(), "Warning");
    EXPECT_TRUE(WaitForFocus("push button", "OK", 10000)) << Show(Focused());

    // Closed by its access key: the focus goes back to the input page's first control.
    const auto boxWindow = Desktop->WaitForWindow("Warning", 10000);
    ASSERT_TRUE(boxWindow);
    Desktop->Keys(*boxWindow, {"alt+o"});
    EXPECT_TRUE(Desktop->WaitForNoWindow("Warning"));
    EXPECT_TRUE(WaitForHeight(window, InputHeight));
    EXPECT_TRUE(WaitForFocus("check box", LicenceBoxName, 10000)) << Show(Focused());
    EXPECT_EQ(Terminate(), 0);
}

TEST_F(AccessibilityTest, TheRetryCountdownSignalsEachChange) {
    // Nobody listens: the request counts down (3 s in this build) while the screen reader hears it.
    StartServer({"--fault", "refuse"});
    QProcessEnvironment extra;
    extra.insert("DBUS_SESSION_BUS_ADDRESS", BusAddress);
    extra.insert("TESSALY_TEST_RETRY_SECONDS", "3");
    const uint64_t window = StartProgram({}, WindowTitle, extra);
    ASSERT_TRUE(WaitForHeight(window, InputHeight));
    const std::vector<TSeen> events =
        Watch(window, 4, {"space", "Tab", "Tab", "space", "Tab", "Tab", "Tab", "space"});
    QStringList heard;
    for (const TSeen& seen : events)
        if (seen.Item["event"] == "object:property-change:accessible-name" && seen.Role == "label" &&
            seen.Name.startsWith("Unable to connect. Retrying for") && !heard.contains(seen.Name))
            heard << seen.Name;
    EXPECT_GE(heard.size(), 2) << heard.join(" | ").toStdString() << " in "
                               << testing::PrintToString(Show(events));
    EXPECT_EQ(Terminate(), 0);
}

TEST_F(AccessibilityTest, TheUpdateOfferStartsOnInstallAndItsReleaseNotesLinkIsATabStop) {
    testsupport::TBrowserStub browser;
    StartServer();
    const uint64_t window =
        StartReadProgram({"/update", Server->SetupLink(), "2.5", "0"}, UpdateTitle);
    ASSERT_TRUE(WaitForHeight(window, UpdateOfferHeight));
    Keys(window, {});
    EXPECT_TRUE(WaitForFocus("push button", "Install (Tessaly will be closed)")) << Show(Focused());
    const std::vector<TSeen> order = Keys(window, {"Tab", "Tab", "Tab"});
    const std::vector<std::string> expected{Show(TSeen{"push button", "Cancel"}),
                                            Show(TSeen{"link", "Click here to see what's new"}),
                                            Show(TSeen{"push button", "Install (Tessaly will be closed)"})};
    EXPECT_EQ(Show(order), expected);
    EXPECT_EQ(Client({"action", "link", "Click here to see what's new", "Press"}).trimmed(), "done");
    ASSERT_TRUE(browser.WaitForOpened(1));
    EXPECT_TRUE(browser.Opened().value(0).contains("get_last_news")) << browser.Opened().value(0).toStdString();
    EXPECT_EQ(Terminate(), 0);
}

} // namespace
