CREATE TABLE item_colour (id INT NOT NULL, colour INT NOT NULL)
GO
  go  
ALTER TABLE item_colour ADD name VARCHAR(32) NULL
GO
CREATE INDEX ix_item_colour ON item_colour (id)
