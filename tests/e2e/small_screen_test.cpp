// The road on a 1024 x 768 screen: a download-link reply that is a whole web page (a proxy's error page)
// comes up in a warning that fits the screen, its text whole and copyable; Enter or a click on OK closes it.
#include <string>

#include <QString>

#include "support/road_fixture.h"

namespace {

using namespace e2etest;

class SmallScreenTest : public TRoadFixture {
protected:
    static void SetUpTestSuite() { Desktop = new TDesktop(QStringLiteral("1024x768x24")); }
};

// About 4 KB of HTML in one reply.
QString ErrorPage() {
    QString page = QStringLiteral("<html><head><title>ERROR: The requested URL could not be retrieved</title>"
                                  "</head>\n<body id=\"ERR_ACCESS_DENIED\">\n");
    while (page.size() < 4096)
        page += QStringLiteral("<p>Access control configuration prevents your request from being allowed at "
                               "this time. Please contact your service provider.</p>\n");
    return page + QStringLiteral("</body></html>");
}

// The warning's OK button, from its bottom-right corner (right-aligned below the text).
constexpr int OkFromBottomRight[] = {50, 24};

TEST_F(SmallScreenTest, AWholeWebPageAsTheReplyFitsTheScreen) {
    const QString page = ErrorPage();
    StartServer({"--reply", page});
    for (const char* close : {"Enter", "a click on OK"}) {
        SCOPED_TRACE(close);
        const uint64_t window = StartProgram();
        Proceed(window);
        const auto box = Desktop->WaitForWindow("Warning", 60000);
        ASSERT_TRUE(box);
        const auto geometry = Desktop->Geometry(*box);
        ASSERT_TRUE(geometry);
        EXPECT_GE(geometry->X, 0);
        EXPECT_GE(geometry->Y, 0);
        EXPECT_LE(geometry->X + geometry->Width, 1024) << geometry->Width;
        EXPECT_LE(geometry->Y + geometry->Height, 768) << geometry->Height;
        if (std::string(close) == "Enter") {
            // Copied as a user copies it (from the text), then answered with Enter.
            EXPECT_EQ(AnswerDialog("Warning", "Return"), page);
        } else {
            EXPECT_TRUE(Desktop->Click(*box, geometry->Width - OkFromBottomRight[0],
                                       geometry->Height - OkFromBottomRight[1]));
            EXPECT_TRUE(Desktop->WaitForNoWindow("Warning"));
        }
        EXPECT_TRUE(WaitForHeight(window, InputHeight));
        EXPECT_EQ(Terminate(), 0);
        EXPECT_EQ(ProductStarts(), 0);
    }
}

} // namespace
