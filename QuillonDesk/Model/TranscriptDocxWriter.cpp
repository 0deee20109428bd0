/*
 * Produces the Word export as eight XML parts stored in a ZIP by SimpleZipArchive. The parts point
 * at one another by fixed names and ids. The package relationships lead to document.xml and the
 * two property parts. The document relationships give the footer rId1 and the styles rId2, and the
 * sectPr at the end of document.xml binds its footer through rId1. [Content_Types].xml must name
 * every part by the same path that write gives the archive. Every styleId that documentXML passes
 * to paragraph must be defined in stylesXML.
 */
#include "QuillonDesk/Model/TranscriptDocxWriter.h"

#include "QuillonDesk/Model/Iso8601.h"
#include "QuillonDesk/Model/SimpleZipArchive.h"
#include "QuillonDesk/Model/Timestamps.h"
#include "QuillonDesk/Model/TranscriptMetadata.h"
#include "QuillonDesk/Model/WordprocessingXml.h"

namespace quillon {
namespace {

using Xml = WordprocessingXml;

// Each part starts with the shared XML declaration and the root start tag. Each child sits on its
// own line indented by two spaces, and the end tag closes the part with no trailing newline.
QString part(const QString &rootStart, const QStringList &children, const QString &rootEnd) {
    QString text = Xml::declaration + rootStart + QLatin1Char('\n');
    for (const QString &child : children)
        text += QStringLiteral("  ") + child + QLatin1Char('\n');
    return text + rootEnd;
}

// The two defaults cover the rels and xml extensions; each override names one main part by its
// absolute path. A part that is added or renamed needs an override here whose path matches the
// name given to the archive in write.
QString contentTypes() {
    auto override = [](const char *name, const char *type) {
        return QStringLiteral("<Override PartName=\"%1\" ContentType=\"%2\"/>")
            .arg(QLatin1String(name), QLatin1String(type));
    };
    return part(QStringLiteral("<Types xmlns=\"%1\">").arg(Xml::contentTypesNamespace),
                {QStringLiteral("<Default Extension=\"rels\" "
                                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"),
                 QStringLiteral("<Default Extension=\"xml\" ContentType=\"application/xml\"/>"),
                 override("/word/document.xml",
                          "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"),
                 override("/word/styles.xml",
                          "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"),
                 override("/word/footer1.xml",
                          "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"),
                 override("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"),
                 override("/docProps/app.xml",
                          "application/vnd.openxmlformats-officedocument.extended-properties+xml")},
                QStringLiteral("</Types>"));
}

// id and target are ASCII literals read as Latin-1; type is a full relationship type URI, built
// from Xml::relationshipsNamespace or written out.
QString relationship(const char *id, const QString &type, const char *target) {
    return QStringLiteral("<Relationship Id=\"%1\" Type=\"%2\" Target=\"%3\"/>")
        .arg(QLatin1String(id), type, QLatin1String(target));
}

// Package-level relationships. rId1 marks word/document.xml as the main document, and rId2 and
// rId3 lead to the core and extended properties. Targets are relative to the package root.
QString packageRelationships() {
    return part(QStringLiteral("<Relationships xmlns=\"%1\">").arg(Xml::packageRelationshipsNamespace),
                {relationship("rId1", Xml::relationshipsNamespace + QStringLiteral("/officeDocument"),
                              "word/document.xml"),
                 relationship("rId2",
                              QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships/"
                                             "metadata/core-properties"),
                              "docProps/core.xml"),
                 relationship("rId3", Xml::relationshipsNamespace + QStringLiteral("/extended-properties"),
                              "docProps/app.xml")},
                QStringLiteral("</Relationships>"));
}

// Targets here are relative to word/, so "footer1.xml" is word/footer1.xml. rId1 must stay the
// footer, because the sectPr in documentXML refers to it by that id.
QString documentRelationships() {
    return part(QStringLiteral("<Relationships xmlns=\"%1\">").arg(Xml::packageRelationshipsNamespace),
                {relationship("rId1", Xml::relationshipsNamespace + QStringLiteral("/footer"), "footer1.xml"),
                 relationship("rId2", Xml::relationshipsNamespace + QStringLiteral("/styles"), "styles.xml")},
                QStringLiteral("</Relationships>"));
}

// Fixed extended properties naming the application; nothing from the document goes into this part.
QString appProperties() {
    return part(QStringLiteral("<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                               "extended-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/"
                               "2006/docPropsVTypes\">"),
                {QStringLiteral("<Application>Quillon</Application><AppVersion>1.0</AppVersion>")},
                QStringLiteral("</Properties>"));
}

// A right-aligned paragraph reading "Page " followed by a PAGE field. The "1" inside the field is
// only its cached result, which a word processor replaces with the real page number when it
// updates fields.
QString footer() {
    // w:sz counts half-points, so 18 is 9 pt, in grey.
    const QString properties = QStringLiteral("<w:color w:val=\"777777\"/><w:sz w:val=\"18\"/>");
    return part(QStringLiteral("<w:ftr xmlns:w=\"%1\">").arg(Xml::mainNamespace),
                {QStringLiteral("<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr>") +
                 Xml::run(properties, QStringLiteral("Page ")) + QStringLiteral("<w:fldSimple w:instr=\"PAGE\">") +
                 Xml::run(properties, QStringLiteral("1")) + QStringLiteral("</w:fldSimple></w:p>")},
                QStringLiteral("</w:ftr>"));
}

} // namespace

// Both helpers pass straight through to WordprocessingXml, so the writer and its callers escape
// text and build paragraphs the same way.
QString TranscriptDocxWriter::escapeXML(const QString &text) { return Xml::escapeXML(text); }

QString TranscriptDocxWriter::paragraph(const QString &styleId, const QString &runs) {
    return Xml::paragraph(styleId, runs);
}

// created and modified both take createdAt, so the modified date never follows later edits. The
// title is escaped because it is user text placed inside an element.
QString TranscriptDocxWriter::coreProperties(const TranscriptDocument &document) {
    const QString created = iso8601String(document.createdAt);
    return part(QStringLiteral("<cp:coreProperties "
                               "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                               "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                               "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
                               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"),
                {QStringLiteral("<dc:title>") + escapeXML(document.title) + QStringLiteral("</dc:title>"),
                 QStringLiteral("<dc:creator>Quillon</dc:creator>"),
                 QStringLiteral("<cp:lastModifiedBy>Quillon</cp:lastModifiedBy>"),
                 QStringLiteral("<dcterms:created xsi:type=\"dcterms:W3CDTF\">") + created +
                     QStringLiteral("</dcterms:created>"),
                 QStringLiteral("<dcterms:modified xsi:type=\"dcterms:W3CDTF\">") + created +
                     QStringLiteral("</dcterms:modified>")},
                QStringLiteral("</cp:coreProperties>"));
}

// The language code is escaped because it lands inside an attribute value. Font sizes are in
// half-points, so 22 is 11 pt, 46 is 23 pt and 32 is 16 pt. Spacing is in twentieths of a point,
// and a line value of 264 under the auto rule means 264/240 = 1.1 lines. The w:next links chain
// Title to Metadata and alternate Speaker and Transcript.
QString TranscriptDocxWriter::stylesXML(const QString &languageCode) {
    const QString defaults =
        QStringLiteral("<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/>"
                       "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:lang w:val=\"") +
        escapeXML(languageCode) +
        QStringLiteral("\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"120\" w:line=\"264\" "
                       "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>");
    // The Normal, Title, Metadata, Heading1, Speaker and Transcript styles defined here are the
    // styles documentXML uses.
    return part(QStringLiteral("<w:styles xmlns:w=\"%1\">").arg(Xml::mainNamespace),
                {defaults,
                 QStringLiteral("<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
                                "w:val=\"Normal\"/><w:qFormat/><w:pPr><w:spacing w:before=\"0\" w:after=\"120\" "
                                "w:line=\"264\" w:lineRule=\"auto\"/></w:pPr><w:rPr><w:rFonts w:ascii=\"Calibri\" "
                                "w:hAnsi=\"Calibri\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:color "
                                "w:val=\"000000\"/></w:rPr></w:style>"),
                 QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:basedOn "
                                "w:val=\"Normal\"/><w:next w:val=\"Metadata\"/><w:qFormat/><w:pPr><w:keepNext/>"
                                "<w:spacing w:before=\"0\" w:after=\"80\"/></w:pPr><w:rPr><w:rFonts "
                                "w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/><w:b/><w:sz w:val=\"46\"/><w:szCs "
                                "w:val=\"46\"/><w:color w:val=\"000000\"/></w:rPr></w:style>"),
                 QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"Metadata\"><w:name w:val=\"Metadata\"/>"
                                "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Metadata\"/><w:pPr><w:spacing "
                                "w:before=\"0\" w:after=\"40\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:rPr>"
                                "<w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/><w:color w:val=\"555555\"/></w:rPr>"
                                "</w:style>"),
                 QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
                                "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr>"
                                "<w:keepNext/><w:spacing w:before=\"320\" w:after=\"160\"/></w:pPr><w:rPr><w:rFonts "
                                "w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/><w:b/><w:sz w:val=\"32\"/><w:szCs "
                                "w:val=\"32\"/><w:color w:val=\"2E74B5\"/></w:rPr></w:style>"),
                 QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"Speaker\"><w:name w:val=\"Speaker\"/>"
                                "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Transcript\"/><w:pPr><w:keepNext/>"
                                "<w:spacing w:before=\"100\" w:after=\"40\" w:line=\"240\" w:lineRule=\"auto\"/>"
                                "</w:pPr><w:rPr><w:b/><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/><w:color "
                                "w:val=\"2E74B5\"/></w:rPr></w:style>"),
                 QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"Transcript\"><w:name w:val=\"Transcript\"/>"
                                "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Speaker\"/><w:pPr><w:widowControl/>"
                                "<w:spacing w:before=\"0\" w:after=\"220\" w:line=\"276\" w:lineRule=\"auto\"/>"
                                "</w:pPr><w:rPr><w:sz w:val=\"23\"/><w:szCs w:val=\"23\"/><w:color "
                                "w:val=\"000000\"/></w:rPr></w:style>")},
                QStringLiteral("</w:styles>"));
}

QByteArray TranscriptDocxWriter::documentXML(const TranscriptDocument &document) {
    const QString bold = QStringLiteral("<w:b/>");
    // Paragraphs are encoded one by one and joined once into a buffer of the exact size: growing
    // (or re-encoding) a multi-megabyte string step by step makes long transcripts disproportionately slow.
    QList<QByteArray> parts;
    // Reserves two paragraphs per segment plus room for the opening, title, metadata, heading and
    // closing pieces. It is only an estimate that spares the list from regrowing.
    parts.reserve(static_cast<qsizetype>(document.segments.size()) * 2 + 16);
    // Each piece is encoded as soon as it is built, so parts holds UTF-8 and the total below
    // counts bytes, not characters.
    auto add = [&parts](const QString &text) { parts << text.toUtf8(); };
    add(Xml::declaration +
        QStringLiteral("<w:document xmlns:w=\"%1\" xmlns:r=\"%2\">\n").arg(Xml::mainNamespace, Xml::relationshipsNamespace) +
        QStringLiteral("  <w:body>\n    "));
    add(paragraph(QStringLiteral("Title"), Xml::run(bold, document.title)));
    // One Metadata paragraph per line, with the label and ": " in bold and the value in a plain
    // run.
    for (const TranscriptMetadata::Line &line : TranscriptMetadata::lines(document))
        add(paragraph(QStringLiteral("Metadata"),
                      Xml::run(bold, line.label + QStringLiteral(": ")) + Xml::run({}, line.value)));
    add(paragraph(QStringLiteral("Heading1"), Xml::run(bold, QStringLiteral("Transcript"))));
    const QString speakerProperties = QStringLiteral("<w:b/><w:color w:val=\"2E74B5\"/>");
    const QString timeProperties = QStringLiteral("<w:color w:val=\"777777\"/><w:rFonts w:ascii=\"Consolas\" "
                                                  "w:hAnsi=\"Consolas\"/><w:sz w:val=\"19\"/><w:szCs w:val=\"19\"/>");
    for (const TranscriptSegment &segment : document.segments) {
        // A segment without a speaker is labelled "Speaker". Its start time follows three spaces
        // in small grey Consolas and shows minutes and seconds, so 3725.4 s appears as "62:05".
        add(paragraph(QStringLiteral("Speaker"),
                      Xml::run(speakerProperties, segment.speaker.value_or(QStringLiteral("Speaker"))) +
                          Xml::run(timeProperties, QStringLiteral("   ") + formatTimestamp(segment.startTime))));
        add(paragraph(QStringLiteral("Transcript"), Xml::run({}, segment.text)));
    }
    // An empty transcript still gets one italic paragraph, so the Transcript heading is never left
    // without a body.
    if (document.segments.empty())
        add(paragraph(QStringLiteral("Normal"), Xml::run(QStringLiteral("<w:i/>"), QStringLiteral("No transcribed text."))));
    // Closes the body with the section properties: US Letter page size (12240 × 15840 twentieths
    // of a point, or 8.5 × 11 in), 1-inch margins (1440), and the default footer bound through
    // rId1.
    add(QStringLiteral("\n"
                       "    <w:sectPr>\n"
                       "      <w:footerReference w:type=\"default\" r:id=\"rId1\"/>\n"
                       "      <w:pgSz w:w=\"12240\" w:h=\"15840\"/>\n"
                       "      <w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" "
                       "w:header=\"709\" w:footer=\"709\" w:gutter=\"0\"/>\n"
                       "      <w:cols w:space=\"708\"/>\n"
                       "      <w:docGrid w:linePitch=\"360\"/>\n"
                       "    </w:sectPr>\n"
                       "  </w:body>\n"
                       "</w:document>"));
    // Sums the sizes first so the final buffer is allocated once and every byte is copied a single
    // time.
    qsizetype total = 0;
    for (const QByteArray &part : parts)
        total += part.size();
    QByteArray xml;
    xml.reserve(total);
    for (const QByteArray &part : parts)
        xml += part;
    return xml;
}

// The names here must match the overrides in contentTypes and the relationship targets.
// document.xml arrives already encoded; the other parts are converted to UTF-8 here.
QByteArray TranscriptDocxWriter::write(const TranscriptDocument &document) {
    return SimpleZipArchive::archive({
        {QStringLiteral("[Content_Types].xml"), contentTypes().toUtf8()},
        {QStringLiteral("_rels/.rels"), packageRelationships().toUtf8()},
        {QStringLiteral("docProps/core.xml"), coreProperties(document).toUtf8()},
        {QStringLiteral("docProps/app.xml"), appProperties().toUtf8()},
        {QStringLiteral("word/document.xml"), documentXML(document)},
        {QStringLiteral("word/styles.xml"), stylesXML(document.languageCode).toUtf8()},
        {QStringLiteral("word/_rels/document.xml.rels"), documentRelationships().toUtf8()},
        {QStringLiteral("word/footer1.xml"), footer().toUtf8()},
    });
}

} // namespace quillon
