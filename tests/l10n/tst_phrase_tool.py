#!/usr/bin/env python3
"""The phrase tool: what it finds in source and what it finds wrong in a table."""

import importlib.util
import json
import os
import sys
import tempfile
import unittest

loader_entry = importlib.util.spec_from_file_location("l10n_phrases", sys.argv.pop(1))
tool = importlib.util.module_from_spec(loader_entry)
loader_entry.loader.exec_module(tool)


class ScanSource(unittest.TestCase):
    CASES = [
        ("plain literal", 'label(tr(QStringLiteral("Settings")));', ["Settings"], 0),
        ("qualified call", 'kestrum::tr(QStringLiteral("Back"))', ["Back"], 0),
        ("bare literal with values",
         'tr("Could not save {name}.", {{QStringLiteral("name"), file}})', ["Could not save {name}."], 0),
        ("adjacent literals joined",
         'tr(QStringLiteral("Every account "\n    "and its balance."))', ["Every account and its balance."], 0),
        ("escapes decoded", r'tr(QStringLiteral("Syncing\u2026 \"now\"\tok"))', ['Syncing\u2026 "now"\tok'], 0),
        ("both sides of a choice",
         'tr(isNew ? QStringLiteral("New {what}") : QStringLiteral("Edit {what}"), {{QStringLiteral("what"), w}})',
         ["New {what}", "Edit {what}"], 0),
        ("marker for later", 'request.title = phraseForLater(QStringLiteral("Receive payment"));',
         ["Receive payment"], 0),
        ("error messages shown through tr",
         'throw FileError(QStringLiteral("The file could not be read."));\n'
         'throw SyncError(QStringLiteral("Use at least 8 characters."));',
         ["The file could not be read.", "Use at least 8 characters."], 0),
        ("error made with tr counts once",
         'throw StoreError(tr(QStringLiteral("{field} is required."), {{QStringLiteral("field"), f}}));',
         ["{field} is required."], 0),
        ("variables and other calls are not phrases",
         'tr(field.label); QObject::tr("Qt own"); widget.tr("member"); tr(name.arg("x"));', [], 0),
        ("comments and preprocessor lines ignored",
         '// tr(QStringLiteral("old"))\n/* tr("older") */\n#define X tr("macro")\n', [], 0),
        ("a named text constant",
         'const QString lostMessage = QStringLiteral("Sync was lost.");\nthrow SyncError(lostMessage);\n'
         'throw SyncError(other);', ["Sync was lost."], 0),
        ("import errors and user texts are phrases",
         'throw ImportError(QStringLiteral("The file is empty."));\n'
         'throw StoreError(UserText(QStringLiteral("{field} is required.")).with(QStringLiteral("field"), '
         'UserText(field.label)));\n'
         'UserText::verbatim(QStringLiteral("disk error 5"));',
         ["The file is empty.", "{field} is required."], 0),
        ("raw literal", 'tr(QStringLiteral(R"(a "quoted" word)"))', ['a "quoted" word'], 0),
        ("pieces joined with plus reported",
         'throw SyncError(QStringLiteral("Sync failed (") + QString::number(code) + QStringLiteral(")."));',
         [], 1),
    ]

    def test_cases(self):
        for name, source, phrases, problems in self.CASES:
            with self.subTest(name):
                found, trouble = tool.scan_source(source)
                self.assertEqual(found, phrases)
                self.assertEqual(len(trouble), problems)


class CheckTable(unittest.TestCase):
    PHRASES = ["Add {what}", "Imported {n} {what}.", "Save"]
    GOOD = {"Add {what}": "{what} hinzufügen", "Imported {n} {what}.": "{n} {what} importiert.",
            "Save": "Speichern"}

    def check(self, text):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "de.json")
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(text)
            return tool.check_table(path, self.PHRASES)

    def test_whole_table_passes(self):
        self.assertEqual(self.check(json.dumps(self.GOOD)), [])

    def test_faults(self):
        missing = dict(self.GOOD)
        del missing["Save"]
        unused = dict(self.GOOD, Print="Drucken")
        placeholder = dict(self.GOOD, **{"Imported {n} {what}.": "{n} importiert."})
        renamed = dict(self.GOOD, **{"Add {what}": "{was} hinzufügen"})
        empty = dict(self.GOOD, Save="  ")
        not_text = dict(self.GOOD, Save=3)
        cases = [
            ("a phrase missing", json.dumps(missing), "missing 'Save'"),
            ("a member no longer used", json.dumps(unused), "'Print' is no longer used"),
            ("a placeholder dropped", json.dumps(placeholder), "placeholders"),
            ("a placeholder renamed", json.dumps(renamed), "placeholders"),
            ("an empty translation", json.dumps(empty), "not a non-empty text"),
            ("a translation that is not text", json.dumps(not_text), "not a non-empty text"),
            ("not an object", json.dumps(list(self.GOOD.values())), "not a JSON object"),
            ("not JSON", '{"Save": "Speichern",', "not valid UTF-8 JSON"),
            ("a member twice", '{"Save": "Speichern", "Save": "Sichern"}', "appears twice"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                errors = self.check(text)
                self.assertTrue(any(expected in error for error in errors), errors)

    def test_prune_removes_unused_members_and_keeps_list_order(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "assets", "l10n"))
            phrases = os.path.join(root, "phrases.json")
            with open(phrases, "w", encoding="utf-8") as handle:
                json.dump(self.PHRASES, handle)
            table = os.path.join(root, "assets", "l10n", "de.json")
            with open(table, "w", encoding="utf-8") as handle:
                json.dump({"Save": "Speichern", "Print": "Drucken", "Add {what}": "{what} hinzufügen"}, handle)
            self.assertEqual(tool.main(["prune", "--root", root, "--phrases", phrases, "--languages", "de"]), 0)
            with open(table, encoding="utf-8") as handle:
                text = handle.read()
            self.assertEqual(list(json.loads(text)), ["Add {what}", "Save"])
            self.assertTrue(text.startswith('{\n  "Add {what}"'))


if __name__ == "__main__":
    unittest.main()
