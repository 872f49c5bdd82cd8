insert into item_colour (id, colour) values
(1, 255)
update item_colour set colour = 0 where id = 2 /
  = delete from item_colour where id = 3
short
insert into t values
