// The road on a 1024 x 768 screen: a download-link reply that is a whole web page (a proxy's error page)
// comes up in a warning that fits the screen, its text whole and copyable, and Enter closes it.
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

TEST_F(SmallScreenTest, AWholeWebPageAsTheReplyFitsTheScreen) {
    const QString page = ErrorPage();
    StartServer({"--reply", page});
    const uint64_t window = StartProgram();
    Proceed(window);
    std::optional<testsupport::TWindowGeometry> geometry;
    const QString copied = AnswerDialog("Warning", "Return", 60000, [&] {
        if (const auto box = Desktop->WaitForWindow("Warning"))
            geometry = Desktop->Geometry(*box);
    });
    EXPECT_EQ(copied, page);
    ASSERT_TRUE(geometry);
    EXPECT_GE(geometry->X, 0);
    EXPECT_GE(geometry->Y, 0);
    EXPECT_LE(geometry->X + geometry->Width, 1024) << geometry->Width;
    EXPECT_LE(geometry->Y + geometry->Height, 768) << geometry->Height;
    EXPECT_TRUE(WaitForHeight(window, InputHeight));
    EXPECT_EQ(Terminate(), 0);
    EXPECT_EQ(ProductStarts(), 0);
}

} // namespace
