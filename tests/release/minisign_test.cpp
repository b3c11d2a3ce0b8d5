/*
 * Tests the minisign verifier against signatures from the test signing key and against the real
 * minisign program. The table rows start from one good signature, change a part or reassemble its
 * four lines, and compare the full error text and its kind. Text that cannot be taken apart gives
 * kUnreadable; a readable signature that is not accepted for this key and message gives kMismatch.
 * Rows with two defects fix which one is reported first. The last fixture runs the installed tool
 * in a temporary directory, checking its signatures here and ours there, and is skipped where the
 * tool is missing.
 */
#include "client/release/src/minisign.h"

#include <cstdlib>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "client/base/base64.h"
#include "client/base/text.h"
#include "tests/support/signing.h"
#include "tests/support/temp_dir.h"

namespace {

using release::minisign::kMismatch;
using release::minisign::kUnreadable;
using release::minisign::PublicKey;
using test::SignatureParts;

// Used to initialise a fixture member, where ASSERT cannot be used because it needs a function
// returning void. A failed parse is therefore recorded with EXPECT and an empty key is returned,
// which keeps the error from being dereferenced as a value.
PublicKey public_key_of(const test::SigningKey& key) {
  auto parsed = PublicKey::from_base64(key.public_key_line());
  EXPECT_TRUE(parsed.ok()) << parsed.error().chain();
  return parsed.ok() ? *parsed : PublicKey{};
}

// Upper-case hex of the bytes in reverse: the little-endian number as minisign prints it.
std::string printed_id(std::string id) {
  std::reverse(id.begin(), id.end());
  std::string hex = base::to_hex(id);
  // The cast to unsigned char keeps the argument within the range for which toupper is defined.
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// Takes finished lines, so a test can place text that SignatureParts would not produce, such as
// bad base64 or blanks around a line.
std::string four_lines(std::string_view a, std::string_view b, std::string_view c,
                       std::string_view d) {
  return fmt::format("{}\n{}\n{}\n{}\n", a, b, c, d);
}

class SignatureTable : public testing::Test {
 protected:
  test::SigningKey key;
  test::SigningKey other;
  // Members are initialised in the order they are declared: this needs key, and good below needs
  // both key and message. Moving one above what it uses would read an object not yet constructed.
  const PublicKey public_key = public_key_of(key);
  const std::string message = R"({"format":1,"channel":"stable"})";
  const SignatureParts good = key.sign_parts(message);
};

TEST_F(SignatureTable, Cases) {
  // The signature is a function, so it is built only when its row runs. A row with an error must
  // also set kind, since the loop dereferences it.
  struct Case {
    const char* name;
    std::function<std::string()> signature;
    std::string error;  // empty: verifies
    const base::ErrorKind* kind = nullptr;
    std::string verified_message = "";  // empty: the signed message
  };
  // The expected ids come from the raw key bytes through printed_id and not from the module's own
  // key_id_text, so a wrong byte order there would show up.
  const std::string key_id_text =
      fmt::format("Signature key id: {} is different from public key: {}",
                  printed_id(other.key_id()), printed_id(key.key_id()));
  // Wraps a change into a row's signature function. The change is captured by value because the
  // returned function outlives this call, and it is applied to a copy, which leaves good intact
  // for the other rows.
  auto with = [&](auto change) {
    return [this, change] {
      SignatureParts p = good;
      change(p);
      return p.text();
    };
  };
  const std::string line2 = good.signature_line();
  const std::string line3 = "trusted comment: " + good.trusted_comment;
  const std::string line4 = good.global_signature_line();

  // The first group must verify, the second is kMismatch and the third kUnreadable. A legacy
  // signature by another key reports the key id, so that check comes before the legacy refusal.
  // The prehashed row signs the raw message while still being marked as prehashed, and fails. A
  // global signature of the wrong length that still decodes is a mismatch; only one that is not
  // base64 is unreadable. Missing lines are found before the content of the first line is judged.
  const Case cases[] = {
      {"valid", [&] { return good.text(); }, ""},
      {"CRLF lines", [&] { return test::with_crlf(good.text()); }, ""},
      {"a fifth line is ignored", [&] { return good.text() + "anything at all\n"; }, ""},
      {"no final line feed", [&] { return good.text().substr(0, good.text().size() - 1); }, ""},
      {"blanks around the base64 lines",
       [&] { return four_lines(good.untrusted_comment, " \t" + line2 + "  ", line3, line4 + " "); },
       ""},
      {"blanks around the trusted comment are not signed",
       [&] {
         // The global signature covers the comment without blanks. Padding added after signing is
         // trimmed before the check, so it still matches.
         SignatureParts p = key.sign_parts(message, "file:stable.json");
         p.trusted_comment = "  file:stable.json \t";
         return p.text();
       },
       ""},
      {"signature line with extra bytes",
       [&] {
         // The line needs 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all. Bytes
         // after those are ignored, so only a shorter line is refused.
         return four_lines(
             good.untrusted_comment,
             base::base64_encode(good.algorithm + good.key_id + good.signature + "extra"), line3,
             line4);
       },
       ""},

      {"one changed manifest byte", [&] { return good.text(); }, "Signature verification failed",
       &kMismatch, R"({"format":1,"channel":"stablE"})"},
      {"another key", [&] { return other.sign(message); }, key_id_text, &kMismatch},
      {"legacy by the right key",
       [&] { return key.sign_parts(message, test::kTrustedComment, true).text(); },
       "Legacy signatures are not accepted", &kMismatch},
      {"legacy by another key",
       [&] { return other.sign_parts(message, test::kTrustedComment, true).text(); }, key_id_text,
       &kMismatch},
      {"changed trusted comment",
       with([](SignatureParts& p) { p.trusted_comment = "timestamp:1718000001"; }),
       "Comment signature verification failed", &kMismatch},
      {"prehashed signature made over the bytes",
       with([&](SignatureParts& p) { p.signature = key.ed25519(message); }),
       "Signature verification failed", &kMismatch},
      {"global signature of 63 bytes",
       with([](SignatureParts& p) { p.global_signature.pop_back(); }),
       "Comment signature verification failed", &kMismatch},
      {"global signature of 65 bytes", with([](SignatureParts& p) { p.global_signature += 'x'; }),
       "Comment signature verification failed", &kMismatch},
      {"empty global signature", with([](SignatureParts& p) { p.global_signature.clear(); }),
       "Comment signature verification failed", &kMismatch},

      {"empty text", [] { return std::string(); }, "Missing untrusted comment", &kUnreadable},
      {"one line", [&] { return good.untrusted_comment + "\n"; }, "Missing signature",
       &kUnreadable},
      {"two lines", [&] { return good.untrusted_comment + "\n" + line2; },
       "Missing trusted comment", &kUnreadable},
      {"three lines", [&] { return good.untrusted_comment + "\n" + line2 + "\n" + line3 + "\n"; },
       "Missing global signature", &kUnreadable},
      {"a missing line is found before a bad first line",
       [&] { return "comment\n" + line2 + "\n" + line3 + "\n"; }, "Missing global signature",
       &kUnreadable},
      {"untrusted comment without its prefix",
       with([](SignatureParts& p) { p.untrusted_comment = "untrusted comment:no blank"; }),
       "Untrusted comment must start with: untrusted comment: ", &kUnreadable},
      {"signature line not base64",
       [&] { return four_lines(good.untrusted_comment, "not*base64", line3, line4); },
       "Signature line is not valid base64", &kUnreadable},
      {"signature line of 73 bytes", with([](SignatureParts& p) { p.signature.pop_back(); }),
       "Signature line holds 73 bytes, fewer than 74", &kUnreadable},
      {"short line 2 is found before a bad line 3",
       [&] {
         SignatureParts p = good;
         // Leaves 2 + 8 + 10 = 20 bytes, the number the error reports.
         p.signature.resize(10);
         return four_lines(p.untrusted_comment, p.signature_line(), "comment", line4);
       },
       "Signature line holds 20 bytes, fewer than 74", &kUnreadable},
      {"trusted comment without its prefix",
       [&] { return four_lines(good.untrusted_comment, line2, "trusted: x", line4); },
       "Trusted comment should start with: trusted comment: ", &kUnreadable},
      {"bad line 3 is found before an unknown algorithm",
       [&] {
         SignatureParts p = good;
         p.algorithm = "XX";
         return four_lines(p.untrusted_comment, p.signature_line(), "trusted: x", line4);
       },
       "Trusted comment should start with: trusted comment: ", &kUnreadable},
      {"unknown algorithm", with([](SignatureParts& p) { p.algorithm = "EE"; }),
       "Unsupported signature algorithm", &kUnreadable},
      {"unknown algorithm is found before a bad global signature",
       [&] {
         SignatureParts p = good;
         p.algorithm = "ed";
         return four_lines(p.untrusted_comment, p.signature_line(), line3, "***");
       },
       "Unsupported signature algorithm", &kUnreadable},
      {"global signature not base64",
       [&] { return four_lines(good.untrusted_comment, line2, line3, "%%%%"); },
       "Global signature line is not valid base64", &kUnreadable},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& signed_message = c.verified_message.empty() ? message : c.verified_message;
    auto verified = release::minisign::verify(public_key, c.signature(), signed_message);
    if (c.error.empty()) {
      ASSERT_TRUE(verified.ok()) << verified.error().chain();
      // Valid rows leave kind null, so they must not fall through to the checks below.
      continue;
    }
    // Leaves the test when a bad signature is accepted, since there would then be no error to
    // read.
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().chain(), c.error);
    EXPECT_TRUE(verified.error().is(*c.kind));
  }
}

TEST_F(SignatureTable, AnswersTheTrimmedTrustedComment) {
  SignatureParts p = key.sign_parts(message, "timestamp:1\tfile:beta.json");
  // The blanks are added after signing. The answer must be the signed text itself, with the inner
  // tab kept and only the outer blanks gone.
  p.trusted_comment = " " + p.trusted_comment + " ";
  auto verified = release::minisign::verify(public_key, p.text(), message);
  ASSERT_TRUE(verified.ok()) << verified.error().chain();
  EXPECT_EQ(*verified, "timestamp:1\tfile:beta.json");
}

TEST(MinisignKeyId, PrintedAsTheLittleEndianNumber) {
  // The first byte is the lowest, so it is printed last. Leading zeros stay, which keeps the text
  // at 16 digits: a lone 0xAB in front gives 00000000000000AB.
  EXPECT_EQ(release::minisign::key_id_text({1, 2, 3, 4, 5, 6, 7, 8}), "0807060504030201");
  EXPECT_EQ(release::minisign::key_id_text({0xAB, 0, 0, 0, 0, 0, 0, 0}), "00000000000000AB");
  EXPECT_EQ(release::minisign::key_id_text({0, 0, 0, 0, 0, 0, 0, 0xFE}), "FE00000000000000");
}

TEST(MinisignPublicKey, ReadsTheKeyLineAndTheKeyFile) {
  test::SigningKey key;
  auto line = PublicKey::from_base64(key.public_key_line());
  ASSERT_TRUE(line.ok()) << line.error().chain();
  // The parsed id keeps the byte order of the key line; it is reversed only for printing.
  EXPECT_EQ(std::string(line->key_id.begin(), line->key_id.end()), key.key_id());
  for (const std::string& file : {key.public_key_file(), test::with_crlf(key.public_key_file())}) {
    auto parsed = PublicKey::parse(file);
    ASSERT_TRUE(parsed.ok()) << parsed.error().chain();
    EXPECT_EQ(parsed->key, line->key);
  }

  // The decoded line lets a case below swap the two algorithm bytes and keep the rest, so the
  // length stays right and only the algorithm is wrong.
  const std::string raw = *base::base64_decode(key.public_key_line());
  struct Case {
    std::string text;
    std::string error;
  };
  // Each row passes the checks before the one it is meant to fail. The 56 asterisks have the right
  // length and so reach the base64 check. "ED" is refused here because a public key carries a
  // different algorithm mark from a prehashed signature.
  const Case cases[] = {
      {key.public_key_line().substr(1), "Public key line holds 55 characters, not 56"},
      {std::string(56, '*'), "Public key line is not valid base64"},
      {base::base64_encode("ED" + raw.substr(2)), "Unsupported key algorithm"},
  };
  for (const Case& c : cases) {
    auto refused = PublicKey::from_base64(c.text);
    ASSERT_FALSE(refused.ok()) << c.text;
    EXPECT_EQ(refused.error().chain(), c.error);
  }
  EXPECT_EQ(PublicKey::parse("").error().chain(), "Missing untrusted comment");
  EXPECT_EQ(PublicKey::parse("untrusted comment: k\n").error().chain(), "Missing public key");
}

// The verifier against Debian's minisign, in both directions.
class MinisignTool : public testing::Test {
 protected:
  void SetUp() override {
    tool_ = test::minisign_tool();
    // Skipping in SetUp also keeps the test body from running, so run can dereference tool_
    // without a check.
    if (!tool_) GTEST_SKIP() << "minisign is not installed (tools/setup.sh installs it)";
    test::write_file(dir / "manifest.json", message);
  }
  // Returns the tool's exit code, or -1 if it did not exit normally, for example when a signal
  // ended it. Input comes from /dev/null so that a prompt cannot hang the test. The arguments go
  // to the shell as they are, so a value with special characters needs its own quotes.
  int run(const std::string& args) {
    const std::string command = fmt::format("cd '{}' && '{}' {} </dev/null >/dev/null 2>&1",
                                            dir.path().string(), tool_->string(), args);
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  test::TempDir dir;
  const std::string message = R"({"format":1,"channel":"beta"})";

 private:
  std::optional<std::filesystem::path> tool_;
};

TEST_F(MinisignTool, ItsSignaturesVerifyHere) {
  // The -W option makes a key without a password, which is needed because nothing can be typed in.
  ASSERT_EQ(run("-G -W -f -p key.pub -s key.sec"), 0);
  ASSERT_EQ(run("-S -s key.sec -m manifest.json -t 'file:beta.json'"), 0);
  // The same key and manifest signed in the legacy form, under another name so that the default
  // manifest.json.minisig is kept.
  ASSERT_EQ(run("-S -l -s key.sec -m manifest.json -x legacy.minisig"), 0);
  const std::string key_file = test::read_file(dir / "key.pub");
  auto key = PublicKey::parse(key_file);
  ASSERT_TRUE(key.ok()) << key.error().chain();
  // minisign names its key by the same number the key-id text shows (without leading zeros).
  const std::string first_line = key_file.substr(0, key_file.find('\n'));
  // The id is the last word of the key file's comment line. It is compared as a number because the
  // tool may print fewer digits; 16 hex digits just fit in 64 bits.
  const std::string tool_id = first_line.substr(first_line.rfind(' ') + 1);
  const std::string ours = release::minisign::key_id_text(key->key_id);
  EXPECT_EQ(ours.size(), 16u);
  EXPECT_EQ(std::stoull(ours, nullptr, 16), std::stoull(tool_id, nullptr, 16)) << first_line;

  const std::string signature = test::read_file(dir / "manifest.json.minisig");
  auto verified = release::minisign::verify(*key, signature, message);
  ASSERT_TRUE(verified.ok()) << verified.error().chain();
  EXPECT_EQ(*verified, "file:beta.json");

  // One added blank must break the signature: the message is not trimmed, unlike the trusted
  // comment.
  auto changed = release::minisign::verify(*key, signature, message + " ");
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().chain(), "Signature verification failed");

  // Made by the matching key, so the key id check passes and the legacy refusal is what gets
  // reported.
  auto legacy = release::minisign::verify(*key, test::read_file(dir / "legacy.minisig"), message);
  ASSERT_FALSE(legacy.ok());
  EXPECT_EQ(legacy.error().chain(), "Legacy signatures are not accepted");
}

TEST_F(MinisignTool, OurTestSignaturesVerifyThere) {
  test::SigningKey key;
  test::write_file(dir / "key.pub", key.public_key_file());
  test::write_file(dir / "good.minisig", key.sign(message));
  SignatureParts changed = key.sign_parts(message);
  // Changed after signing, so the global signature no longer covers the comment, while the
  // signature over the manifest still holds.
  changed.trusted_comment += "!";
  test::write_file(dir / "changed.minisig", changed.text());

  // With -H the tool accepts only a prehashed signature. This success also shows that the key file
  // and manifest are usable, so the failure below is down to the changed comment.
  EXPECT_EQ(run("-V -H -p key.pub -m manifest.json -x good.minisig"), 0);
  EXPECT_NE(run("-V -p key.pub -m manifest.json -x changed.minisig"), 0);
}

}  // namespace
