#include "net/url_encoding.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace zarn {
namespace {

struct QueryCase {
  const char* name;
  QueryItems items;
  const char* encoded;
};

class EncodeQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(EncodeQuery, KeepsOnlyTheUnreservedSet) {
  EXPECT_EQ(QString::fromLatin1(GetParam().encoded), encodeQuery(GetParam().items));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeQuery,
    ::testing::Values(
        QueryCase{"None", {}, ""}, QueryCase{"InOrderGiven", {{"z", "1"}, {"a", "2"}}, "z=1&a=2"},
        QueryCase{"PercentEscapeIsText", {{"k", "a%26b"}}, "k=a%2526b"},
        QueryCase{"PlusAndBlank", {{"k", "a+b c"}}, "k=a%2Bb%20c"},
        QueryCase{"DelimitersInNameAndValue", {{"a&b=", "c#d?e/f"}}, "a%26b%3D=c%23d%3Fe%2Ff"},
        QueryCase{"EmptyNameAndValue", {{"", ""}}, "="},
        QueryCase{"Unreserved", {{"A-z_0.9~", "A-z_0.9~"}}, "A-z_0.9~=A-z_0.9~"},
        QueryCase{
            "NonAsciiAsUtf8", {{"k", QString::fromUtf8("jörg €")}}, "k=j%C3%B6rg%20%E2%82%AC"},
        QueryCase{"Nul", {{"k", QString(QChar(0))}}, "k=%00"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(EncodeQuery, EveryByteComesBackByThePlainPercentRule) {
  QString value;
  for (int i = 0; i < 256; ++i) value.append(QChar(i));
  const QString query = encodeQuery({{QStringLiteral("k"), value}});
  ASSERT_TRUE(query.startsWith(QStringLiteral("k=")));
  EXPECT_EQ(value.toUtf8(), QByteArray::fromPercentEncoding(query.mid(2).toLatin1()));
  // Nothing is left that a query parser could read as structure.
  for (const QChar c : query.mid(2)) {
    EXPECT_TRUE(c.isLetterOrNumber() || QStringLiteral("-._~%").contains(c)) << c.unicode();
  }
}

struct SegmentCase {
  const char* segment;
  bool usable;
};

class PathSegment : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(PathSegment, OnlyNamesOneItem) {
  EXPECT_EQ(GetParam().usable, isUsablePathSegment(QString::fromUtf8(GetParam().segment)));
}

INSTANTIATE_TEST_SUITE_P(Cases, PathSegment,
                         ::testing::Values(SegmentCase{"", false}, SegmentCase{".", false},
                                           SegmentCase{"..", false}, SegmentCase{"...", true},
                                           SegmentCase{".a", true}, SegmentCase{"a.", true},
                                           SegmentCase{"../", true}, SegmentCase{"%2E", true},
                                           SegmentCase{" ..", true}, SegmentCase{"x", true}));

// Encoded segments resolve to themselves: the escapes survive QUrl's
// resolution, so "/" and "?" stay inside the segment.
TEST(PathSegment, EncodedSegmentSurvivesResolution) {
  const QString segment = QStringLiteral("a/b?c#d%2E%e ..");
  const QUrl base(QStringLiteral("https://h/api/"));
  const QUrl resolved =
      base.resolved(QUrl(QStringLiteral("./users/") + encodePathSegment(segment)));
  EXPECT_EQ(QByteArray("https://h/api/users/a%2Fb%3Fc%23d%252E%25e%20.."), resolved.toEncoded());
}

}  // namespace
}  // namespace zarn
