-- Statements that the data loggers, recipes, historical log and trace send
-- to the in-memory database, one a line, in an order in which each runs:
-- tables are made first. Lines starting with "--" are comments.
--
-- Data logger table, its indexes (no index name: two blanks after INDEX).
CREATE TABLE DataLogger1 (TimeCol DateTime,MSecCol Smallint,LocalCol DateTime,UserCol varchar(2048),ReasonCol varchar(2048),Temperature Float,Level Integer,Total Long,Running Bool,Label varchar(2048),Temperature_Q varchar(24),Temperature_TS DateTime,Temperature_NU Integer)
CREATE INDEX  ON DataLogger1 (TimeCol)
CREATE INDEX  ON DataLogger1 (LocalCol)
CREATE TABLE SHARED DataLogger2 (TimeCol DateTime,MSecCol Smallint,LocalCol DateTime,UserCol varchar(255),ReasonCol varchar(255),[Tag_1] Smallint)
CREATE INDEX  ON DataLogger2 (TimeCol)
SELECT * FROM DataLogger1
-- Writer thread: one row per record, then purges.
insert into DataLogger1 (TimeCol, MSecCol, LocalCol, UserCol, ReasonCol, Temperature, Level, Total, Running, Label) values ('2026/12/15 07:01:02.345', 345, '2026/12/15 08:01:02.345', 'Admin', 'Recording Variable', 21.5, 3, 123456789, 1, 'it''s ok')
insert into DataLogger1 (TimeCol, MSecCol, LocalCol, UserCol, ReasonCol, Temperature, Temperature_Q, Temperature_TS, Temperature_NU) values ('2026/12/15 07:01:03.0', 0, '2026/12/15 08:01:03.0', '', 'Time On', -3.25, 'GOOD', '2026/12/15 08:01:03.0', 7)
insert into DataLogger2 (TimeCol, MSecCol, LocalCol, UserCol, ReasonCol, [Tag_1]) values ('2026/12/15 07:01:02.5', 5, '2026/12/15 08:01:02.5', 'Admin', 'Variable Changed', 12)
DELETE FROM DataLogger1 WHERE TimeCol < '2026/12/01 00:00:00'
DELETE FROM DataLogger1 WHERE LocalCol < '2026/12/08 07:00:00' and TimeCol < '2026/12/08 06:00:00'
DELETE FROM DataLogger1
SELECT TimeCol FROM DataLogger1 FOR UPDATE
SELECT Count(TimeCol) FROM DataLogger1
-- Trend and display queries on data-logger tables.
SELECT TimeCol, Temperature FROM DataLogger1
SELECT TimeCol, Temperature FROM DataLogger1 ORDER BY TimeCol DESC
SELECT TimeCol, Temperature FROM DataLogger1 WHERE TimeCol >= '2026/12/15 00:00:00' AND TimeCol <= '2026/12/15 23:59:59' ORDER BY TimeCol
SELECT TimeCol, MSecCol, Temperature FROM DataLogger1 WHERE Temperature > 20 ORDER BY TimeCol DESC, MSecCol
select * from DataLogger1 where Level = 3
-- Recipe table: a text index column, NOT NULL, with a unique index.
CREATE TABLE Recipe1 (TimeCol DateTime,MSecCol Smallint,LocalCol DateTime,UserCol varchar(2048),RecipeName varchar(2048) NOT NULL,Speed Integer,Ratio Float,Mode varchar(2048))
CREATE INDEX  ON Recipe1 (TimeCol)
CREATE INDEX  ON Recipe1 (LocalCol)
CREATE UNIQUE INDEX  ON Recipe1 (RecipeName)
SELECT RecipeName FROM Recipe1 ORDER BY RecipeName ASC
SELECT RecipeName FROM Recipe1 WHERE Speed > 100 ORDER BY Speed DESC
select RecipeName, Speed, Ratio, Mode from Recipe1 where RecipeName = 'Recipe ''A'''
-- (The recipes' second form, "where RecipeName = 12" with the value as a bare
-- number, is sent only after the first failed; on a text column it fails.)
insert into Recipe1 (TimeCol, MSecCol, LocalCol, UserCol, RecipeName, Speed, Ratio, Mode) values ('2026/12/15 08:00:00.0', 0, '2026/12/15 08:00:00.0', 'Admin', 'Recipe A', 120, 0.75, 'auto')
UPDATE Recipe1 SET Speed = 150, Ratio = 0.5, Mode = 'manual' WHERE RecipeName = 'Recipe A'
DELETE FROM Recipe1 WHERE RecipeName = 'Recipe A'
select * from Recipe1
-- Table files: the loggers' and recipes' table contents.
insert into DataLogger1 (TimeCol, MSecCol, LocalCol, UserCol, ReasonCol, Temperature) values ('2026/12/15 07:05:00.0', 0, '2026/12/15 08:05:00.0', 'Admin', 'Recording Variable', 20.25)
SAVE DataLogger1 INTO 'C:\Data\DataLogger1.dat'
LOAD 'C:\Data\DataLogger1.dat' INTO DataLogger1
-- Historical log: alarm and event tables.
CREATE TABLE Alarms (TimeCol DateTime,MSecCol Smallint,LocalCol DateTime,UserCol varchar(255),EventCol varchar(24),EvNumCol Smallint,EvDescCol varchar(255),DescCol varchar(255),CommCol varchar(255),DurCol Integer,UniID Integer,TraID Integer)
CREATE INDEX  ON Alarms (TimeCol)
CREATE INDEX  ON Alarms (LocalCol)
CREATE INDEX  ON Alarms (UniID)
insert into Alarms (TimeCol, MSecCol, LocalCol, UserCol, EventCol, EvNumCol, EvDescCol, DescCol, CommCol, DurCol, UniID, TraID) values ('2026/12/15 07:00:00.125', 125, '2026/12/15 08:00:00.125', 'System', 'ON', 1, 'Alarm On', 'Level high', '', 0, 17, 3)
DELETE FROM Alarms WHERE TimeCol < '2026/11/15 07:00:00'
SELECT TimeCol FROM Alarms FOR UPDATE
SELECT * FROM Alarms ORDER BY TimeCol DESC, MSecCol DESC
SELECT * FROM Alarms WHERE EvNumCol = 1 AND UniID = 17
DELETE FROM Alarms
-- Trace database: one table per traced variable, or one shared table.
CREATE TABLE Var1 (TimeCol DateTime,MSecCol Smallint,LocalCol DateTime,UserCol varchar(255),ActionCol varchar(255),BeforeCol Long,AfterCol Long,ValueCol Long,QualityCol varchar(24),TimeStampCol DateTime,TagNameCol varchar(255),TagGroupNameCol varchar(255),TagDescCol varchar(255))
CREATE INDEX  ON Var1 (TimeCol)
CREATE INDEX  ON Var1 (LocalCol)
insert into Var1 (TimeCol, MSecCol, LocalCol, UserCol, ActionCol, BeforeCol, AfterCol, ValueCol, QualityCol, TimeStampCol, TagNameCol, TagGroupNameCol, TagDescCol) values ('2026/12/15 07:05:00.5', 5, '2026/12/15 08:05:00.5', 'Admin', 'Set', 1, 2, 2, 'GOOD', '2026/12/15 08:05:00.5', 'Var1', 'Group', 'Speed set point')
DELETE FROM Var1 WHERE TimeCol < '2026/12/01 07:05:00'
SELECT TimeCol FROM Var1 FOR UPDATE
DELETE FROM Var1 where TagNameCol='Var1'
DELETE FROM Var1
select * from Var1
-- Tables dropped when a definition changes.
DROP TABLE Var1
DROP TABLE 'Alarms'
