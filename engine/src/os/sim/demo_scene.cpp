#include "os/sim/scene.h"

namespace talvoro::os::sim {

// Windows top first. Frames are 7 pixels inside the window rectangle at the sides and bottom, where
// Windows 10 keeps its invisible resize borders. The notes window draws its words as pixels only, as
// such applications do: its UI Automation tree has just its two buttons. The sketch pad shows no
// element tree at all; its controls are found from its pixels. Its stand-in Windows installation
// has the programs of those windows, with App Paths entries and Start-menu shortcuts.
std::string_view demo_scene_json() {
  return R"json({
  "screen": {"width": 1920, "height": 1080, "dpi": 96, "work_area": [0, 0, 1920, 1032]},
  "shell": {
    "programs": [
      {"file": "Windows\\System32\\notepad.exe", "app_path": true, "shortcut": "Notepad",
       "title": "{document} - Notepad", "class": "Notepad", "rect": [260, 160, 1360, 920],
       "elements": [
         {"type": "menubar", "name": "Application", "rect": [268, 188, 1352, 210], "children": [
           {"type": "menuitem", "name": "File", "rect": [268, 188, 308, 210], "expand": 0},
           {"type": "menuitem", "name": "Edit", "rect": [308, 188, 348, 210], "expand": 0}
         ]},
         {"type": "doc", "name": "Text Editor", "value": "", "rect": [268, 211, 1352, 890], "focusable": true}
       ]},
      {"file": "Program Files\\Google\\Chrome\\Application\\chrome.exe", "app_path": true,
       "shortcut": "Google Chrome", "title": "New Tab - Google Chrome", "class": "Chrome_WidgetWin_1",
       "rect": [420, 60, 1820, 1000],
       "elements": [
         {"type": "edit", "name": "Address and search bar", "value": "", "rect": [520, 100, 1700, 128],
          "focusable": true}
       ]},
      {"file": "Program Files\\Sticky Notes\\stickynotes.exe", "app_path": true, "shortcut": "Sticky Notes",
       "title": "Sticky Notes", "class": "StickyNotesWindow", "opens_window": false, "fronts_running_copy": true},
      {"file": "Program Files\\Sketch Pad\\sketchpad.exe", "app_path": true, "shortcut": "Sketch Pad",
       "title": "Sketch Pad", "class": "SketchPadFrame", "opens_window": false, "fronts_running_copy": true},
      {"file": "Windows\\explorer.exe", "title": "{document}", "class": "CabinetWClass"}
    ],
    "opens": {".txt": "Windows\\System32\\notepad.exe", ".html": "Program Files\\Google\\Chrome\\Application\\chrome.exe",
              "https": "Program Files\\Google\\Chrome\\Application\\chrome.exe", "Folder": "Windows\\explorer.exe"}
  },
  "cursor": [960, 540],
  "foreground": "save_as",
  "ocr_languages": ["ru", "en-US"],
  "processes": [
    {"pid": 1104, "exe": "C:\\Windows\\explorer.exe"},
    {"pid": 4416, "exe": "C:\\Program Files\\Sticky Notes\\stickynotes.exe"},
    {"pid": 2208, "exe": "C:\\Windows\\System32\\notepad.exe"},
    {"pid": 3312, "exe": "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"},
    {"pid": 5520, "exe": "C:\\Program Files\\Sketch Pad\\sketchpad.exe"}
  ],
  "windows": [
    {"id": "taskbar", "class": "Shell_TrayWnd", "title": "", "pid": 1104,
     "rect": [0, 1032, 1920, 1080], "client": [0, 1032, 1920, 1080],
     "ex_style": ["topmost", "toolwindow"],
     "elements": [
       {"type": "button", "name": "Start", "rect": [0, 1032, 48, 1080], "invoke": true},
       {"type": "edit", "name": "Type here to search", "value": "", "rect": [48, 1032, 340, 1080],
        "focusable": true},
       {"type": "button", "name": "Notepad", "rect": [400, 1032, 448, 1080], "invoke": true},
       {"type": "button", "name": "Google Chrome", "rect": [448, 1032, 496, 1080], "invoke": true}
     ]},
    {"id": "confirm", "class": "#32770", "title": "Confirm Save As", "pid": 2208, "owner": "save_as",
     "visible": false, "rect": [660, 420, 1060, 580], "frame": [667, 420, 1053, 573],
     "elements": [
       {"type": "text", "name": "This file already exists. Do you want to replace it?", "rect": [690, 460, 1030, 500]},
       {"type": "button", "name": "Yes", "rect": [780, 530, 870, 560], "invoke": true},
       {"type": "button", "name": "No", "rect": [880, 530, 970, 560], "invoke": true}
     ]},
    {"id": "save_as", "class": "#32770", "title": "Save As", "pid": 2208, "owner": "editor",
     "rect": [560, 300, 1160, 700], "frame": [567, 300, 1153, 693], "client": [568, 331, 1152, 692],
     "elements": [
       {"type": "tree", "name": "Navigation", "rect": [576, 340, 760, 540], "children": [
         {"type": "treeitem", "name": "Desktop", "rect": [584, 348, 752, 368], "selected": false},
         {"type": "treeitem", "name": "Documents", "rect": [584, 370, 752, 390], "selected": true}
       ]},
       {"type": "text", "name": "File name:", "rect": [576, 562, 670, 582]},
       {"type": "edit", "name": "File name:", "value": "notes.txt", "rect": [680, 560, 1130, 583],
        "focusable": true, "focus": true},
       {"type": "button", "name": "Save", "rect": [940, 640, 1040, 670], "opens": "confirm"},
       {"type": "button", "name": "Cancel", "rect": [1046, 640, 1146, 670], "invoke": true}
     ],
     "children": [
       {"id": "save_as_name", "class": "Edit", "title": "notes.txt", "pid": 2208,
        "rect": [680, 560, 1130, 583]},
       {"id": "save_as_save", "class": "Button", "title": "&Save", "pid": 2208,
        "rect": [940, 640, 1040, 670]},
       {"id": "save_as_cancel", "class": "Button", "title": "Cancel", "pid": 2208,
        "rect": [1046, 640, 1146, 670]}
     ]},
    {"id": "editor", "class": "Notepad", "title": "notes.txt - Notepad", "pid": 2208,
     "rect": [200, 100, 1300, 860], "frame": [207, 100, 1293, 853], "client": [208, 151, 1292, 852],
     "elements": [
       {"type": "menubar", "name": "Application", "rect": [208, 128, 1292, 150], "children": [
         {"type": "menuitem", "name": "File", "rect": [208, 128, 248, 150], "expand": 0},
         {"type": "menuitem", "name": "Edit", "rect": [248, 128, 288, 150], "expand": 0},
         {"type": "menuitem", "name": "Format", "rect": [288, 128, 348, 150], "expand": 0}
       ]},
       {"type": "doc", "name": "Text Editor", "value": "Shopping: milk, bread", "rect": [208, 151, 1292, 830],
        "focusable": true},
       {"type": "statusbar", "name": "Status Bar", "rect": [208, 830, 1292, 852], "children": [
         {"type": "text", "name": "Ln 1, Col 22", "rect": [900, 832, 1020, 850]}
       ]}
     ],
     "children": [
       {"id": "editor_text", "class": "Edit", "title": "", "pid": 2208, "rect": [208, 151, 1292, 830]},
       {"id": "editor_status", "class": "msctls_statusbar32", "title": "", "pid": 2208,
        "rect": [208, 830, 1292, 852]}
     ]},
    {"id": "browser", "class": "Chrome_WidgetWin_1", "title": "Example Domain - Google Chrome", "pid": 3312,
     "rect": [400, 40, 1800, 1000], "frame": [407, 40, 1793, 993], "client": [407, 40, 1793, 993],
     "children": [
       {"id": "browser_page", "class": "Chrome_RenderWidgetHostHWND", "title": "Chrome Legacy Window",
        "pid": 3312, "rect": [408, 126, 1792, 992]}
     ]},
    {"id": "notes", "class": "StickyNotesWindow", "title": "Sticky Notes", "pid": 4416,
     "rect": [0, 120, 200, 600], "frame": [7, 120, 193, 593], "client": [8, 151, 192, 592],
     "fill": "#FFF7B1",
     "paint": [
       {"rect": [7, 0, 193, 31], "color": "#F2E27A"},
       {"rect": [18, 7, 190, 30], "text": "Sticky Notes", "size": 15, "color": "#3B3000"},
       {"rect": [12, 40, 44, 64], "color": "#E8D870"},
       {"rect": [21, 41, 44, 64], "text": "+", "size": 20, "color": "#3B3000"},
       {"rect": [156, 40, 188, 64], "color": "#E8D870"},
       {"rect": [166, 41, 188, 64], "text": "x", "size": 18, "color": "#3B3000"},
       {"rect": [16, 84, 190, 110], "text": "Call the bank", "size": 17},
       {"rect": [16, 116, 190, 142], "text": "Позвонить маме", "size": 17},
       {"rect": [16, 148, 190, 174], "text": "Meeting at 10:30", "size": 17},
       {"rect": [16, 180, 190, 206], "text": "Buy milk and bread", "size": 17}
     ],
     "elements": [
       {"type": "button", "name": "New note", "rect": [12, 160, 44, 184], "invoke": true},
       {"type": "button", "name": "Close note", "rect": [156, 160, 188, 184], "invoke": true}
     ]},
    {"id": "sketch", "class": "SketchPadFrame", "title": "Sketch Pad", "pid": 5520,
     "rect": [1240, 520, 1900, 1000], "frame": [1247, 520, 1893, 993], "client": [1248, 551, 1892, 992],
     "fill": "#FFFFFF",
     "paint": [
       {"rect": [7, 0, 653, 31], "color": "#DDE6F0"},
       {"rect": [18, 6, 300, 30], "text": "Sketch Pad", "size": 16, "color": "#1A1A1A"},
       {"rect": [16, 40, 44, 68], "color": "#404040"}, {"rect": [18, 42, 42, 66], "color": "#E8E8E8"},
       {"rect": [24, 48, 36, 60], "color": "#2060C0"},
       {"rect": [56, 40, 84, 68], "color": "#404040"}, {"rect": [58, 42, 82, 66], "color": "#E8E8E8"},
       {"rect": [64, 48, 76, 60], "color": "#C04020"},
       {"rect": [96, 40, 124, 68], "color": "#404040"}, {"rect": [98, 42, 122, 66], "color": "#E8E8E8"},
       {"rect": [104, 48, 116, 60], "color": "#208040"},
       {"rect": [136, 40, 164, 68], "color": "#404040"}, {"rect": [138, 42, 162, 66], "color": "#E8E8E8"},
       {"rect": [144, 48, 156, 60], "color": "#C0A020"},
       {"rect": [24, 102, 90, 124], "text": "Title:", "size": 16},
       {"rect": [96, 96, 466, 128], "color": "#7A7A7A"}, {"rect": [97, 97, 465, 127], "color": "#FFFFFF"},
       {"rect": [104, 102, 300, 126], "text": "Untitled sketch", "size": 16},
       {"rect": [480, 96, 580, 128], "color": "#7A7A7A"}, {"rect": [481, 97, 579, 127], "color": "#E1E1E1"},
       {"rect": [510, 102, 578, 126], "text": "Save", "size": 16},
       {"rect": [24, 150, 400, 174], "text": "Brush size: 12 px", "size": 16},
       {"rect": [24, 440, 300, 464], "text": "Ready", "size": 16, "color": "#404040"}
     ]}
  ]
})json";
}

}  // namespace talvoro::os::sim
