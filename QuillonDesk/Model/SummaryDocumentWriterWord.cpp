// The Word export of SummaryDocumentWriter.
#include "QuillonDesk/Model/SummaryDocumentWriter.h"

#include "QuillonDesk/Model/Iso8601.h"
#include "QuillonDesk/Model/LocaleText.h"
#include "QuillonDesk/Model/SimpleZipArchive.h"
#include "QuillonDesk/Model/WordprocessingXml.h"

namespace quillon {
namespace {

using Xml = WordprocessingXml;

// Each XML part is built the same way: the declaration, the root start tag, each child on its own
// line indented two spaces, and the root end tag.
QString part(const QString &rootStart, const QStringList &children, const QString &rootEnd) {
    QString text = Xml::declaration + rootStart + QLatin1Char('\n');
    for (const QString &child : children)
        text += QStringLiteral("  ") + child + QLatin1Char('\n');
    return text + rootEnd;
}

// The rels and xml defaults cover the relationship parts and plain XML; each other part that
// writeDOCX stores gets an override naming its content type, and the part names must match the
// archive paths.
QString contentTypes() {
    auto override = [](const char *name, const char *type) {
        return QStringLiteral("<Override PartName=\"%1\" ContentType=\"%2\"/>")
            .arg(QLatin1String(name), QLatin1String(type));
    };
    return part(QStringLiteral("<Types xmlns=\"%1\">").arg(Xml::contentTypesNamespace),
                {QStringLiteral("<Default Extension=\"rels\" "
                                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"),
                 override("/word/document.xml",
                          "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"),
                 override("/word/styles.xml",
                          "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"),
                 override("/word/numbering.xml",
                          "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"),
                 override("/word/footer1.xml",
                          "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"),
                 override("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"),
                 override("/docProps/app.xml",
                          "application/vnd.openxmlformats-officedocument.extended-properties+xml")},
                QStringLiteral("</Types>"));
}

QString relationship(const char *id, const QString &type, const char *target) {
    return QStringLiteral("<Relationship Id=\"%1\" Type=\"%2\" Target=\"%3\"/>")
        .arg(QLatin1String(id), type, QLatin1String(target));
}

// At package level, rId1 to rId3 point to the main document, the core properties and the
// application properties.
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

// The section properties in documentXML refer to rId1 for the footer, so these ids must stay in
// step with that reference.
QString documentRelationships() {
    return part(QStringLiteral("<Relationships xmlns=\"%1\">").arg(Xml::packageRelationshipsNamespace),
                {relationship("rId1", Xml::relationshipsNamespace + QStringLiteral("/footer"), "footer1.xml"),
                 relationship("rId2", Xml::relationshipsNamespace + QStringLiteral("/styles"), "styles.xml"),
                 relationship("rId3", Xml::relationshipsNamespace + QStringLiteral("/numbering"), "numbering.xml")},
                QStringLiteral("</Relationships>"));
}

QString appProperties() {
    return Xml::declaration +
           QStringLiteral("<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                          "extended-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                          "docPropsVTypes\"><Application>Quillon</Application><AppVersion>1.0</AppVersion>"
                          "</Properties>");
}

// Size 17 is in half-points, so 8.5 points, as in the PDF footer. The PAGE field holds a cached
// "1" that a word processor replaces with the real page number when it updates fields.
QString footer() {
    const QString properties = QStringLiteral("<w:color w:val=\"777777\"/><w:sz w:val=\"17\"/>");
    return Xml::declaration + QStringLiteral("<w:ftr xmlns:w=\"%1\">").arg(Xml::mainNamespace) +
           QStringLiteral("<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr>") +
           Xml::run(properties, QStringLiteral("Quillon  \u2022  Page ")) +
           QStringLiteral("<w:fldSimple w:instr=\"PAGE\">") + Xml::run(properties, QStringLiteral("1")) +
           QStringLiteral("</w:fldSimple></w:p></w:ftr>");
}

// The opening of a paragraph style up to its name and base; Normal is the default and has no base.
QString styleStart(const QString &id, const QString &name, bool isDefault) {
    // Every style except Normal is based on Normal, so it only states what differs from it.
    QString text = QStringLiteral("<w:style w:type=\"paragraph\"") +
                   (isDefault ? QStringLiteral(" w:default=\"1\"") : QString()) + QStringLiteral(" w:styleId=\"") + id +
                   QStringLiteral("\"><w:name w:val=\"") + name + QStringLiteral("\"/>");
    if (!isDefault)
        text += QStringLiteral("<w:basedOn w:val=\"Normal\"/>");
    return text;
}

// Builds the style sheet from the table below. Sizes are in half-points (22 is 11 pt) and spacing
// in twentieths of a point (120 is 6 pt); a line value of 264 with lineRule auto means 1.1 lines,
// counted in 240ths.
QString stylesXML(const QString &languageCode) {
    struct Style {
        // next names the style given to the following paragraph; nullptr writes no w:next element.
        const char *id, *name, *next;
        bool qFormat;
        const char *paragraph, *run;
    };
    // ListParagraph has no run properties, so its text takes the run formatting of Normal.
    const Style styles[] = {
        {"Normal", "Normal", nullptr, true,
         "<w:widowControl/><w:spacing w:before=\"0\" w:after=\"120\" w:line=\"264\" w:lineRule=\"auto\"/>",
         "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:color "
         "w:val=\"000000\"/>"},
        {"Title", "Title", "Subtitle", true, "<w:keepNext/><w:spacing w:before=\"0\" w:after=\"80\"/>",
         "<w:b/><w:sz w:val=\"46\"/><w:szCs w:val=\"46\"/><w:color w:val=\"000000\"/>"},
        {"Subtitle", "Subtitle", "Metadata", false, "<w:keepNext/><w:spacing w:before=\"0\" w:after=\"60\"/>",
         "<w:b/><w:sz w:val=\"26\"/><w:szCs w:val=\"26\"/><w:color w:val=\"6E3AA8\"/>"},
        {"Metadata", "Metadata", "Normal", false,
         "<w:spacing w:before=\"0\" w:after=\"280\" w:line=\"240\" w:lineRule=\"auto\"/>",
         "<w:sz w:val=\"19\"/><w:szCs w:val=\"19\"/><w:color w:val=\"666666\"/>"},
        {"Heading1", "heading 1", "Normal", true,
         "<w:keepNext/><w:keepLines/><w:spacing w:before=\"320\" w:after=\"160\"/>",
         "<w:b/><w:sz w:val=\"32\"/><w:szCs w:val=\"32\"/><w:color w:val=\"2E74B5\"/>"},
        {"Heading2", "heading 2", "Normal", true,
         "<w:keepNext/><w:keepLines/><w:spacing w:before=\"240\" w:after=\"120\"/>",
         "<w:b/><w:sz w:val=\"26\"/><w:szCs w:val=\"26\"/><w:color w:val=\"2E74B5\"/>"},
        {"Heading3", "heading 3", "Normal", true,
         "<w:keepNext/><w:keepLines/><w:spacing w:before=\"160\" w:after=\"80\"/>",
         "<w:b/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/><w:color w:val=\"1F4D78\"/>"},
        {"ListParagraph", "List Paragraph", "ListParagraph", false,
         "<w:spacing w:before=\"0\" w:after=\"160\" w:line=\"280\" w:lineRule=\"auto\"/><w:contextualSpacing/>",
         nullptr},
        {"Quote", "Quote", "Normal", false,
         "<w:ind w:left=\"480\" w:right=\"360\"/><w:spacing w:before=\"80\" w:after=\"160\" w:line=\"264\" "
         "w:lineRule=\"auto\"/>",
         "<w:i/><w:color w:val=\"555555\"/>"},
    };
    QStringList lines;
    // The document defaults also carry the summary's language code, escaped, so the text is tagged
    // with that language.
    lines << QStringLiteral("<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/>"
                            "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:lang w:val=\"") +
                 Xml::escapeXML(languageCode) +
                 QStringLiteral("\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"120\" "
                                "w:line=\"264\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>");
    for (const Style &s : styles) {
        // Only Normal is marked as the default and left without a base.
        const bool isNormal = QLatin1String(s.id) == QLatin1String("Normal");
        QString line = styleStart(QLatin1String(s.id), QLatin1String(s.name), isNormal);
        if (s.next)
            line += QStringLiteral("<w:next w:val=\"") + QLatin1String(s.next) + QStringLiteral("\"/>");
        if (s.qFormat)
            line += QStringLiteral("<w:qFormat/>");
        line += QStringLiteral("<w:pPr>") + QLatin1String(s.paragraph) + QStringLiteral("</w:pPr>");
        if (s.run)
            line += QStringLiteral("<w:rPr>") + QLatin1String(s.run) + QStringLiteral("</w:rPr>");
        lines << line + QStringLiteral("</w:style>");
    }
    return part(QStringLiteral("<w:styles xmlns:w=\"%1\">").arg(Xml::mainNamespace), lines,
                QStringLiteral("</w:styles>"));
}

// The id is filled by its own arg call, and format and text together by a second one, so the "%1."
// passed as text is inserted literally and stays as Word's placeholder for the item number. With
// id 2, "decimal" and "%1.", items show as "1.", "2.". Indents of 720 and 360 twentieths put the
// text half an inch in, with the marker a quarter inch to its left.
QString abstractNumbering(int id, const char *format, const QString &text, bool withRunFont) {
    return QStringLiteral("<w:abstractNum w:abstractNumId=\"%1\"><w:multiLevelType w:val=\"singleLevel\"/>"
                          "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"%2\"/><w:lvlText w:val=\"%3\"/>"
                          "<w:lvlJc w:val=\"left\"/><w:pPr><w:tabs><w:tab w:val=\"num\" w:pos=\"720\"/></w:tabs>"
                          "<w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr>")
               .arg(id)
               .arg(QLatin1String(format), text) +
           (withRunFont ? QStringLiteral("<w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/></w:rPr>")
                        : QString()) +
           QStringLiteral("</w:lvl></w:abstractNum>");
}

// Numbering instances of the numbered lists, so that Word shows the numbers the summary wrote.
// Adjacent numbered items are one list, as Markdown reads them; a list continues across bullet
// items nested in it when the next item carries the following number ("1. First", "- detail",
// "2. Second"); anything else starts a new list at the number its first item wrote. The first list
// is instance 2, later ones 3, 4, ...; each instance starts at its list's first number.
struct NumberedLists {
    std::vector<int> instanceOfBlock;   // 0 for blocks that are not numbered items
    std::vector<std::int64_t> startOf;  // start number of instance 2, 3, ... at index 0, 1, ...
};

// Trace for [1., bullet, 2., paragraph, 3.]: the first item opens instance 2 starting at 1, and
// the bullet sets bulletsBetween. "2." equals lastWritten + 1, so it continues instance 2. The
// paragraph closes the list, and "3." opens instance 3 starting at 3, so startOf is [1, 3].
NumberedLists numberedLists(const std::vector<SummaryBlock> &blocks) {
    NumberedLists lists;
    lists.instanceOfBlock.assign(blocks.size(), 0);
    // Instance 1 is the bullet list, so the first increment gives the first numbered list instance
    // 2.
    int instance = 1;
    bool open = false;           // a list is open and may continue
    bool bulletsBetween = false; // bullet items since its last numbered item
    // lastWritten is the number the summary wrote and lastShown the number Word will display. They
    // differ when items are all written "1.": adjacent items always continue, so three of them
    // show 1, 2 and 3, and after bullets either "2." or "4." continues that list.
    std::int64_t lastWritten = 0, lastShown = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto *numbered = std::get_if<SummaryBlock::Numbered>(&blocks[i].value);
        if (!numbered) {
            // Bullets keep a list open; any other block ends it.
            if (std::holds_alternative<SummaryBlock::Bullet>(blocks[i].value))
                bulletsBetween = true;
            else
                open = false;
            continue;
        }
        // With no bullets in between, an item always continues the open list, whatever number it
        // wrote.
        const bool continues = open && (!bulletsBetween || numbered->number == lastWritten + 1 ||
                                        numbered->number == lastShown + 1);
        if (continues) {
            ++lastShown;
        } else {
            ++instance;
            lastShown = numbered->number;
            lists.startOf.push_back(numbered->number);
        }
        lists.instanceOfBlock[i] = instance;
        lastWritten = numbered->number;
        open = true;
        bulletsBetween = false;
    }
    return lists;
}

// Each inline becomes one run; monospaced text gets a fixed font and a light grey shading, and
// plain text gets empty properties.
QString runsXML(const std::vector<SummaryInline> &runs) {
    QString text;
    for (const SummaryInline &run : runs) {
        QString properties;
        if (run.isBold)
            properties += QStringLiteral("<w:b/>");
        if (run.isItalic)
            properties += QStringLiteral("<w:i/>");
        if (run.isMonospaced)
            properties += QStringLiteral("<w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\"/><w:shd w:val=\"clear\" "
                                         "w:color=\"auto\" w:fill=\"F2F4F7\"/>");
        text += Xml::run(properties, run.text);
    }
    return text;
}

QString numberingProperties(int instance) {
    // numId refers to a w:num instance in numbering.xml: 1 for bullets, 2 and above for numbered
    // lists.
    return QStringLiteral("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"%1\"/></w:numPr>").arg(instance);
}

} // namespace

// Both wrappers only delegate to WordprocessingXml.
QString SummaryDocumentWriter::escapeXML(const QString &text) { return Xml::escapeXML(text); }

QString SummaryDocumentWriter::paragraph(const QString &styleId, const QString &runs, const QString &extraProperties) {
    return Xml::paragraph(styleId, runs, extraProperties);
}

// The same export time fills both created and modified, written in ISO 8601 as the W3CDTF type
// expects; the title joins the document title and the style with an en dash.
QString SummaryDocumentWriter::coreProperties(const TranscriptDocument &document, SummaryStyle style,
                                              const QDateTime &exportTime) {
    const QString time = iso8601String(exportTime);
    return part(QStringLiteral("<cp:coreProperties "
                               "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                               "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                               "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
                               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"),
                {QStringLiteral("<dc:title>") + escapeXML(document.title) + QStringLiteral(" \u2013 ") +
                     escapeXML(rawValue(style)) + QStringLiteral("</dc:title>"),
                 QStringLiteral("<dc:creator>Quillon</dc:creator><cp:lastModifiedBy>Quillon</cp:lastModifiedBy>"),
                 QStringLiteral("<dcterms:created xsi:type=\"dcterms:W3CDTF\">") + time +
                     QStringLiteral("</dcterms:created>"),
                 QStringLiteral("<dcterms:modified xsi:type=\"dcterms:W3CDTF\">") + time +
                     QStringLiteral("</dcterms:modified>")},
                QStringLiteral("</cp:coreProperties>"));
}

// numId 1 uses the bullet definition, and numIds 2, 3, ... use the decimal definition, one per
// list found by numberedLists. With startOf [1, 3], numId 2 gets no override and numId 3 starts at
// 3.
QString SummaryDocumentWriter::numberingXML(const std::vector<SummaryBlock> &blocks) {
    const NumberedLists lists = numberedLists(blocks);
    QString numbers = QStringLiteral("<w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/></w:num>");
    // At least one decimal instance is written even when the summary has no numbered list.
    const size_t instances = std::max<size_t>(1, lists.startOf.size());
    for (size_t index = 0; index < instances; ++index) {
        // Without any numbered list the single instance starts at 1; the written start is 64-bit
        // and is clamped to 0..INT32_MAX for the override, so a start above INT32_MAX is written
        // as INT32_MAX.
        const std::int64_t start = index < lists.startOf.size() ? lists.startOf[index] : 1;
        numbers += QStringLiteral("<w:num w:numId=\"%1\"><w:abstractNumId w:val=\"2\"/>").arg(index + 2);
        // The first list keeps the plain instance when it starts at 1; every other list names its start.
        if (index > 0 || start != 1)
            numbers += QStringLiteral("<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"%1\"/></w:lvlOverride>")
                           .arg(std::clamp<std::int64_t>(start, 0, INT32_MAX));
        numbers += QStringLiteral("</w:num>");
    }
    return part(QStringLiteral("<w:numbering xmlns:w=\"%1\">").arg(Xml::mainNamespace),
                {abstractNumbering(1, "bullet", QStringLiteral("\u2022"), true),
                 abstractNumbering(2, "decimal", QStringLiteral("%1."), false), numbers},
                QStringLiteral("</w:numbering>"));
}

QString SummaryDocumentWriter::documentXML(const TranscriptDocument &document, SummaryStyle style,
                                           const std::vector<SummaryBlock> &blocks, const QDateTime &exportTime) {
    const QString bold = QStringLiteral("<w:b/>");
    // Paragraphs are collected and joined once, so a long summary is not reallocated append by append.
    QStringList body;
    body << paragraph(QStringLiteral("Title"), Xml::run(bold, document.title));
    body << paragraph(QStringLiteral("Subtitle"),
                      Xml::run(QStringLiteral("<w:b/><w:color w:val=\"6E3AA8\"/>"), rawValue(style)));
    body << paragraph(QStringLiteral("Metadata"),
                      Xml::run(bold, QStringLiteral("Created: ")) +
                          Xml::run({}, LocaleText::longDateShortTime(exportTime)) +
                          Xml::run(bold, QStringLiteral("   Language: ")) +
                          Xml::run({}, LocaleText::englishLanguageName(document.languageCode)));
    // Computed with the same function over the same blocks as numberingXML, so each numbered
    // paragraph names a numId that numberingXML wrote.
    const std::vector<int> instances = numberedLists(blocks).instanceOfBlock;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const SummaryBlock &block = blocks[i];
        const QString runs = runsXML(block.runs());
        // Heading levels are clamped to the three heading styles defined, so level 5 uses
        // Heading3; all bullets share numId 1, and any other block kind gets the Quote style.
        if (const auto *heading = std::get_if<SummaryBlock::Heading>(&block.value))
            body << paragraph(QStringLiteral("Heading") + QString::number(std::clamp(heading->level, 1, 3)), runs);
        else if (std::holds_alternative<SummaryBlock::Paragraph>(block.value))
            body << paragraph(QStringLiteral("Normal"), runs);
        else if (std::holds_alternative<SummaryBlock::Bullet>(block.value))
            body << paragraph(QStringLiteral("ListParagraph"), runs, numberingProperties(1));
        else if (std::holds_alternative<SummaryBlock::Numbered>(block.value))
            body << paragraph(QStringLiteral("ListParagraph"), runs, numberingProperties(instances[i]));
        else
            body << paragraph(QStringLiteral("Quote"), runs);
    }
    QString text = Xml::declaration + QStringLiteral("<w:document xmlns:w=\"%1\" xmlns:r=\"%2\">\n")
                                          .arg(Xml::mainNamespace, Xml::relationshipsNamespace);
    text += QStringLiteral("  <w:body>\n    ") + body.join(QString()) + QLatin1Char('\n');
    // 12240 by 15840 twentieths is a US Letter page, the same size as the PDF, with one-inch
    // margins of 1440; the footer reference uses rId1 from documentRelationships.
    text += QStringLiteral("    <w:sectPr>\n"
                           "      <w:footerReference w:type=\"default\" r:id=\"rId1\"/>\n"
                           "      <w:pgSz w:w=\"12240\" w:h=\"15840\"/>\n"
                           "      <w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" "
                           "w:header=\"709\" w:footer=\"709\" w:gutter=\"0\"/>\n"
                           "      <w:cols w:space=\"708\"/>\n"
                           "    </w:sectPr>\n"
                           "  </w:body>\n"
                           "</w:document>");
    return text;
}

// Parses the summary once into blocks shared by the document and numbering parts, and takes one
// timestamp so the core properties and the visible Created line agree.
QByteArray SummaryDocumentWriter::writeDOCX(const TranscriptDocument &document, SummaryStyle style,
                                            const QString &text) {
    const std::vector<SummaryBlock> blocks = SummaryBlock::parse(text);
    const QDateTime now = QDateTime::currentDateTime();
    // The entry paths must match the override names in contentTypes and the targets in both
    // relationship parts.
    return SimpleZipArchive::archive({
        {QStringLiteral("[Content_Types].xml"), contentTypes().toUtf8()},
        {QStringLiteral("_rels/.rels"), packageRelationships().toUtf8()},
        {QStringLiteral("docProps/core.xml"), coreProperties(document, style, now).toUtf8()},
        {QStringLiteral("docProps/app.xml"), appProperties().toUtf8()},
        {QStringLiteral("word/document.xml"), documentXML(document, style, blocks, now).toUtf8()},
        {QStringLiteral("word/styles.xml"), stylesXML(document.languageCode).toUtf8()},
        {QStringLiteral("word/numbering.xml"), numberingXML(blocks).toUtf8()},
        {QStringLiteral("word/_rels/document.xml.rels"), documentRelationships().toUtf8()},
        {QStringLiteral("word/footer1.xml"), footer().toUtf8()},
    });
}

} // namespace quillon
