// The one masking rule of every report: an option as reports show it, and
// the start's secrets masked wherever else a report holds them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeEventLog.h"
#include "ProductProfile.h"
#include "ReportError.h"
#include "Secrets.h"

namespace {

std::string Shown(const std::string& option) {
    std::vector<char> shown(option.size() * 2 + 16, 'x');
    size_t length = ShowOption(option.c_str(), shown.data(), shown.size());
    EXPECT_EQ(length, strlen(shown.data())) << option;
    return shown.data();
}

TEST(ShowOptionTest, MasksEachSecretAndNothingElse) {
    const struct {
        const char* option;
        const char* shown;
    } cases[] = {
        // Names: lower-cased, without ".", "_" and "-".
        {"-Dldap.bindPass=x", "-Dldap.bindPass=****"},
        {"-Dkeystore.passphrase=long phrase", "-Dkeystore.passphrase=****"},
        {"-Dsmtp.PWD=", "-Dsmtp.PWD=****"},  // even an empty value: whether one is set is not shown
        {"-Dapi.key=k1", "-Dapi.key=****"},
        {"-Dclient-Secret=a=b", "-Dclient-Secret=****"},
        {"-Daws.access.key=AKIA", "-Daws.access.key=****"},
        {"-Dtls.private_key=pem", "-Dtls.private_key=****"},
        {"-Dauth.to.ken=t", "-Dauth.to.ken=****"},
        {"-Dnote=pass", "-Dnote=pass"},               // the name decides, not the value
        {"-Dpassword", "-Dpassword"},                 // no value to hide
        {"-Dapi.keys.dir=k", "-Dapi.keys.dir=****"},  // "apikey" across the dot
        // Values: password=, pwd=, secret=, token= (any case) up to ";" or "&".
        {"-Djdbc.url=jdbc:sqlserver://db;user=sa;password=s3cr3t;encrypt=true",
         "-Djdbc.url=jdbc:sqlserver://db;user=sa;password=****;encrypt=true"},
        {"-Dfeed=https://h/q?a=1&Token=abc&b=2&PWD=x", "-Dfeed=https://h/q?a=1&Token=****&b=2&PWD=****"},
        {"-Dcfg=secret=", "-Dcfg=secret="},  // nothing follows: nothing to hide
        {"-XX:OnError=run.cmd password=p1", "-XX:OnError=run.cmd password=****"},
        {"-Xpassword=x", "-Xpassword=****"},
        // A URL's user password, to the last "@" of its host part.
        {"-Dproxy=http://user:pw@proxy:3128/", "-Dproxy=http://user:****@proxy:3128/"},
        {"-Dproxy=http://user:p@ss@proxy", "-Dproxy=http://user:****@proxy"},
        {"-Dmirrors=ftp://a:1@x,ftp://b:2@y", "-Dmirrors=ftp://a:****@x,ftp://b:****@y"},
        {"-Dsite=http://host:8080/path@x", "-Dsite=http://host:8080/path@x"},
        {"-Durl=jdbc:sqlserver://db:1433", "-Durl=jdbc:sqlserver://db:1433"},
        // Agents' arguments.
        {"-javaagent:a.jar=token=t0k3n", "-javaagent:a.jar=token=****"},
        {"-agentpath:C:\\agent.dll=host=h;Secret=q&port=1", "-agentpath:C:\\agent.dll=host=h;Secret=****&port=1"},
        // Rules that overlap show one mask.
        {"-Ddb.password=a;password=b", "-Ddb.password=****"},
        {"-Dx=password=http://u:v@h;y", "-Dx=password=****;y"},
    };
    for (const auto& c : cases) EXPECT_EQ(Shown(c.option), c.shown) << c.option;
}

TEST(ShowOptionTest, CutsToTheCapacityAndTellsTheWholeLength) {
    char shown[12];
    EXPECT_EQ(ShowOption("-Dpwd=abc;and more", shown, sizeof shown), strlen("-Dpwd=****"));
    EXPECT_STREQ(shown, "-Dpwd=****");
    EXPECT_EQ(ShowOption("-Dplain=0123456789", shown, sizeof shown), strlen("-Dplain=0123456789"));
    EXPECT_STREQ(shown, "-Dplain=012");
}

class KnownSecretsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeEventLog::Reset();
        ForgetSecrets();
    }
    void TearDown() override { ForgetSecrets(); }
};

// What the VM printed and the exception's text come out masked, in the
// event and on the console alike; values under four characters, which would
// mask ordinary words, stay; a secret that holds another (changeit, ange)
// is masked whole.
TEST_F(KnownSecretsTest, MasksTheStartsSecretsWhereverTheDetailHoldsThem) {
    for (const char* option : {"-Dshort.token=ange", "-Djavax.net.ssl.keyStorePassword=changeit",
                               "-Djdbc.url=jdbc:sqlserver://db;password=Pa55;x=1", "-Dproxy=http://user:pr0xyPw@proxy",
                               "-javaagent:a.jar=token=t0k3nValue", "-Ddb.pass=abc", "-Dplain=visible"})
        RememberSecretsOf(option);
    ShowErrorsOnConsole();
    const std::string detail =
        "The Java VM ended the process while it was being created, by aborting.\n"
        "The VM printed:\n"
        "jvm_args: -Djavax.net.ssl.keyStorePassword=changeit -Djdbc.url=jdbc:sqlserver://db;password=Pa55;x=1 "
        "-Dproxy=http://user:pr0xyPw@proxy -javaagent:a.jar=token=t0k3nValue -Ddb.pass=abc -Dplain=visible\n"
        "java.lang.SecurityException: keystore changeit refused; changeitchangeit; t0k3nValue\n"
        "\tat Kernel.start(Kernel.java:1)";
    const std::string masked =
        "The Java VM ended the process while it was being created, by aborting.\n"
        "The VM printed:\n"
        "jvm_args: -Djavax.net.ssl.keyStorePassword=**** -Djdbc.url=jdbc:sqlserver://db;password=****;x=1 "
        "-Dproxy=http://user:****@proxy -javaagent:a.jar=token=**** -Ddb.pass=abc -Dplain=visible\n"
        "java.lang.SecurityException: keystore **** refused; ********; ****\n"
        "\tat Kernel.start(Kernel.java:1)";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ReportError("Error creating JVM", detail.c_str());
    std::string console = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(console, "Error creating JVM\n" + masked + "\n");
    std::vector<RecordedEvent> events = FakeEventLog::Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].strings, (std::vector<std::string>{"Error creating JVM", masked}));
}

}  // namespace
