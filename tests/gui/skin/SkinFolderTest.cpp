// A skin's files stay inside its folder: a folder whose name begins with the
// skin folder's name is another folder.
#include <QDir>
#include <gtest/gtest.h>

#include "SkinFixture.h"
#include "resources/Strings.h"
#include "skin/SkinElement.h"
#include "skin/SkinXml.h"

namespace {

class SkinFolder : public SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("T"));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("T2"));
        m_folder = m_dir.filePath("T") + "/";
        SavePicture(MakePhonePicture(), m_folder + "phone.png");
        SavePicture(MakePhonePicture(), m_dir.filePath("T2/secret.png"));
    }
    QString m_folder; // the skin's folder, "T/"
};

TEST_F(SkinFolder, ANeighbourWhoseNameBeginsWithTheFolderNameIsOutside) {
    const struct {
        QString name;
        SkinFileState state;
    } cases[] = {
        {"phone.png", SkinFileState::Usable},
        {"../T/phone.png", SkinFileState::Usable},
        {"../T2/secret.png", SkinFileState::Refused},
        {"../T2/none.png", SkinFileState::Refused}, // not there, and not inside either
        {"none.png", SkinFileState::Missing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckSkinFile(m_folder, m_folder + c.name), c.state) << c.name.toStdString();

    // Such a button picture is not taken.
    CTestHost host;
    CPhoneSkin skin(&host);
    host.skin = &skin;
    CXmlDocument document;
    document.Parse(QByteArrayLiteral("<skin name=\"T\"><phoneImage>phone.png</phoneImage>"
                                     "<button name=\"Send\" upImage=\"../T2/secret.png\"/></skin>"));
    ASSERT_TRUE(skin.Parse(document, m_folder + "T.xml"));
    EXPECT_TRUE(skin.Button(BUTTON_SEND)->Element().Image(CButtonElement::UP).isNull());
    EXPECT_EQ(Messages(), QStringList{FormatString(IDS_SKIN_MISSING_IMAGE, m_folder + "../T2/secret.png")});

    // Nor is such a phone picture.
    ClearMessages();
    CPhoneSkin other(&host);
    document.Parse(QByteArrayLiteral("<skin name=\"T\"><phoneImage>../T2/secret.png</phoneImage></skin>"));
    EXPECT_FALSE(other.Parse(document, m_folder + "T.xml"));
    EXPECT_EQ(Messages(), QStringList{FormatString(IDS_SKIN_PARSE_ERROR, m_folder + "T.xml",
                                                   FormatString(IDS_SKIN_IMAGE_LOAD, m_folder + "../T2/secret.png"))});
}

} // namespace
