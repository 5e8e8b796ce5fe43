-- awesome for the benchmark: two tags that tile (the layout awesome's own default
-- configuration gives its first tag floats new windows), switched by Super+1 and Super+2,
-- and a new window takes the focus, as with the other managers. Nothing else: no bar.
local awful = require("awful")
local gears = require("gears")
require("awful.autofocus")

awful.screen.connect_for_each_screen(function(s)
    awful.tag({ "1", "2" }, s, awful.layout.suit.tile)
end)

local keys = {}
for i = 1, 2 do
    keys = gears.table.join(keys, awful.key({ "Mod4" }, tostring(i), function()
        local tag = awful.screen.focused().tags[i]
        if tag then tag:view_only() end
    end))
end
root.keys(keys)

client.connect_signal("manage", function(c) client.focus = c end)
